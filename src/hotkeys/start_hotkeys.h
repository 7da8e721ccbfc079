// Start of the hotkey threads.
#pragma once

#include "hotkeys/hotkey_dispatch.h"
#include "hotkeys/ptt_sink.h"
#include "platform/app_handle/app_handle.h"

namespace quorl::hotkeys {

// Called once by the setup step. Creates the key-event channel and starts, detached, the
// raw-input thread (which opens the sink with `open_sink`) and the dispatch thread, which emits
// through `app` (it must live as long as the process) and asks `main_window_in_front` whether
// the main window is the window in front. A second call in the same process leaves the first
// threads working: its raw-input thread reports "уже запущено" and its dispatch thread ends.
void start_hotkeys(AppHandle& app, MainWindowInFront main_window_in_front,
                   RawInputOpener open_sink = input::open_raw_input_sink);

}  // namespace quorl::hotkeys

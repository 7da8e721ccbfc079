// The raw-input thread: it owns the desktop's raw-input sink, names every key and extra mouse
// button change and sends it, through the process-wide key-event callback, to the dispatch
// thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/result.h"
#include "hotkeys/key_event.h"
#include "platform/input/raw_input.h"

namespace quorl::hotkeys {

// Sends one key event into the key-event channel.
using KeyEventCallback = std::function<void(KeyEvent)>;

// Opens the raw-input sink; called on the raw-input thread.
using RawInputOpener = std::function<Result<std::unique_ptr<input::RawInputSink>>()>;

// The key-event callback cell: set at most once in the life of the process, never cleared.
// Returns false, dropping `callback`, when the cell is already set.
bool set_key_event_callback(KeyEventCallback callback);
// The callback in the cell, or null before it is set.
const KeyEventCallback* key_event_callback();

// The key events of one raw input record, in order (a mouse record may give several).
std::vector<KeyEvent> key_events_of(const input::RawInput& raw);

// Handles one raw input record on the raw-input thread: sends its key events through the
// callback in the cell (nothing while the cell is empty).
void ptt_sink_wndproc(const input::RawInput& raw);

// The raw-input thread's body. On a failure to start it writes
//   "глобальные горячие клавиши недоступны: {error}"
// to standard error and returns; otherwise it runs the sink until the sink ends.
void ptt_sink_thread(KeyEventCallback callback, const RawInputOpener& open_sink);

// The line written when the raw-input thread cannot start.
std::string sink_failure_line(const std::string& error);

}  // namespace quorl::hotkeys

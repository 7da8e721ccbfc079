// The hotkey state shared by the page's commands and the dispatch thread, the matching of key
// events against the bindings, and the dispatch thread that emits "hotkey" and "ptt".
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hotkeys/bindings.h"
#include "hotkeys/key_event.h"
#include "platform/app_handle/app_handle.h"

namespace quorl::hotkeys {

struct HotkeyState {
    std::vector<HotkeyBinding> bindings;  // in the order received
    std::set<std::string> held;           // names of the modifier keys down now
    std::set<std::string> active;         // actions whose key went down and has not come up
};

// A HotkeyState behind its mutex.
struct SharedHotkeyState {
    std::mutex mu;
    HotkeyState state;
};

// The process-wide state, created empty on first use.
SharedHotkeyState& hotkey_state();

// True when the main window is the window in front. Asked by the dispatch thread once per key
// event that produced events, outside the state's lock; must be callable from any thread.
using MainWindowInFront = std::function<bool()>;

// One event the dispatch thread is about to send.
struct PendingHotkey {
    std::string action;
    bool down = false;
    bool operator==(const PendingHotkey&) const = default;
};

// Replaces the bindings with the valid entries of `binds` (order kept, invalid ones dropped)
// and forgets the active actions; the held modifiers stay.
void set_bindings(const std::vector<BindIn>& binds);
void set_bindings(SharedHotkeyState& shared, const std::vector<BindIn>& binds);

// Applies one key event to `state` (whose lock the caller holds) and gives the events it fires.
std::vector<PendingHotkey> match_key_event(HotkeyState& state, const KeyEvent& event);

// The dispatch thread's body: reads key events until the channel closes, matches them against
// the process-wide state and emits the events through `app`.
void hotkey_dispatch_thread(KeyEventReceiver events, AppHandle& app, MainWindowInFront main_window_in_front);

// The same on a given state (tests use their own).
void run_hotkey_dispatch(KeyEventReceiver events, AppHandle& app, const MainWindowInFront& main_window_in_front,
                         SharedHotkeyState& shared);

}  // namespace quorl::hotkeys

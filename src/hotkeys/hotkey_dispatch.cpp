/*
 * Keeps the bindings, held modifiers and active actions in one mutex-guarded state. set_bindings
 * replaces that state from the page's commands, and the dispatch thread reads it once per key
 * event. match_key_event first updates the held modifiers. It then fires a down for each binding
 * whose key and modifiers match and whose action is not already active, and an up when that key is
 * released. run_hotkey_dispatch matches under the lock, then queries focus and emits outside it.
 */
#include "hotkeys/hotkey_dispatch.h"

#include <cstdio>

#include "core/text.h"

namespace quorl::hotkeys {
namespace {

constexpr const char* kPttAction = "ptt";

// Either side counts: ControlLeft or ControlRight down means Ctrl is held.
bool group_held(const HotkeyState& state, int group) {
    for (const auto& name : state.held)
        if (modifier_group(name) == group) return true;
    return false;
}

bool requires_modifiers(const HotkeyBinding& b) { return b.ctrl || b.shift || b.alt || b.meta; }

// Matching is exact. A Ctrl+KeyA binding does not fire while Shift is also held, and a bare KeyA
// does not fire while Ctrl is down.
bool modifiers_match(const HotkeyState& state, const HotkeyBinding& b, std::optional<int> own_group) {
    const bool wanted[4] = {b.ctrl, b.shift, b.alt, b.meta};
    for (int g = 0; g < 4; ++g) {
        if (own_group == g) continue;  // a modifier key's own group is not examined
        if (wanted[g] != group_held(state, g)) return false;
    }
    return true;
}

void write_debug_line(const PendingHotkey& e, bool focused) {
    const std::string line = "hotkey: " + e.action + " down=" + (e.down ? "true" : "false") +
                             " focused=" + (focused ? "true" : "false") + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

SharedHotkeyState& hotkey_state() {
    // Never destroyed: the dispatch thread may still use it while the process exits.
    static auto* shared = new SharedHotkeyState;
    return *shared;
}

void set_bindings(const std::vector<BindIn>& binds) { set_bindings(hotkey_state(), binds); }

void set_bindings(SharedHotkeyState& shared, const std::vector<BindIn>& binds) {
    // Parsing happens before locking, so the dispatch thread waits only for the swap.
    std::vector<HotkeyBinding> parsed;
    parsed.reserve(binds.size());
    for (const auto& b : binds)
        if (auto p = parse_binding(b)) parsed.push_back(std::move(*p));
    std::lock_guard lock(shared.mu);
    shared.state.bindings = std::move(parsed);
    // Clearing the active actions means a key held across the change sends no up for its old
    // action.
    shared.state.active.clear();
}

std::vector<PendingHotkey> match_key_event(HotkeyState& state, const KeyEvent& event) {
    std::vector<PendingHotkey> pending;
    const auto own_group = modifier_group(event.name);
    if (own_group) {
        // Held modifiers are updated before matching, so a pressed ShiftLeft already counts as
        // held. The own-group skip lets a bare ShiftLeft binding fire anyway.
        if (event.pressed) state.held.insert(event.name);
        else state.held.erase(event.name);
    }
    for (const auto& b : state.bindings) {
        if (b.key != event.name) continue;
        if (event.pressed) {
            if (state.active.count(b.action)) continue;  // repeats and a second binding of the action
            // A push-to-talk binding without modifiers fires whatever is held, so it works while
            // Ctrl or Shift is down.
            const bool fires = (b.action == kPttAction && !requires_modifiers(b)) ||
                               modifiers_match(state, b, own_group);
            if (!fires) continue;
            state.active.insert(b.action);
            pending.push_back({b.action, true});
        } else if (state.active.erase(b.action)) {
            pending.push_back({b.action, false});
        }
    }
    return pending;
}

void hotkey_dispatch_thread(KeyEventReceiver events, AppHandle& app, MainWindowInFront main_window_in_front) {
    run_hotkey_dispatch(std::move(events), app, main_window_in_front, hotkey_state());
}

void run_hotkey_dispatch(KeyEventReceiver events, AppHandle& app, const MainWindowInFront& main_window_in_front,
                         SharedHotkeyState& shared) {
    const bool debug = env_text("QUORL_DESKTOP_DEBUG").has_value();
    while (auto event = events.recv()) {
        std::vector<PendingHotkey> pending;
        {
            std::lock_guard lock(shared.mu);
            pending = match_key_event(shared.state, *event);
        }
        if (pending.empty()) continue;
        // Focus is asked once per batch, outside the lock; an empty function counts as not in
        // front.
        const bool focused = main_window_in_front && main_window_in_front();
        for (const auto& e : pending) {
            if (debug) write_debug_line(e, focused);
            // ptt goes out only while the main window is not in front; every event also goes out
            // as hotkey carrying the focus flag.
            if (e.action == kPttAction && !focused) app.emit("ptt", quorl::json(e.down));
            app.emit("hotkey", quorl::json{{"action", e.action}, {"down", e.down}, {"focused", focused}});
        }
    }
}

}  // namespace quorl::hotkeys

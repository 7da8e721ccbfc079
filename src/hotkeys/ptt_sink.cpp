/*
 * Turns raw keyboard and mouse records into KeyEvents and passes them to a callback installed once
 * for the process. ptt_sink_thread installs the callback, opens the raw-input sink and runs it
 * with ptt_sink_wndproc. ptt_sink_wndproc reads the callback without locking and forwards the
 * events that key_events_of derives from each record. Failures are written to stderr as one line.
 */
#include "hotkeys/ptt_sink.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <variant>

#include "hotkeys/key_names.h"

namespace quorl::hotkeys {
namespace {

// The cell is written once, before the sink runs, and only read afterwards; the callback it
// holds lives until the process ends (the raw-input thread may still use it during exit).
std::atomic<const KeyEventCallback*> callback_cell{nullptr};
std::mutex callback_cell_write;

// Virtual-key codes the raw record names generically and the side-specific codes they become.
constexpr std::uint16_t kVkShift = 16, kVkControl = 17, kVkAlt = 18;
constexpr std::uint32_t kVkShiftLeft = 160, kVkShiftRight = 161;
constexpr std::uint32_t kVkControlLeft = 162, kVkControlRight = 163;
constexpr std::uint32_t kVkAltLeft = 164, kVkAltRight = 165;
constexpr std::uint16_t kRightShiftScan = 0x36;

}  // namespace

bool set_key_event_callback(KeyEventCallback callback) {
    // The mutex makes check-and-store one step, so of two racing callers only one installs. The
    // stored callback is never deleted.
    std::lock_guard lock(callback_cell_write);
    if (callback_cell.load() != nullptr) return false;
    callback_cell.store(new KeyEventCallback(std::move(callback)));
    return true;
}

// Readers skip the mutex; the atomic load sees the pointer once it is stored, or null before.
const KeyEventCallback* key_event_callback() { return callback_cell.load(); }

std::vector<KeyEvent> key_events_of(const input::RawInput& raw) {
    std::vector<KeyEvent> out;
    if (const auto* mouse = std::get_if<input::RawMouse>(&raw)) {
        const auto f = mouse->button_flags;
        // One mouse record can carry several transitions; they are reported as button 4 down, then
        // up, then button 5 down, then up.
        if (f & input::kButton4Down) out.push_back({kMouse4, true});
        if (f & input::kButton4Up) out.push_back({kMouse4, false});
        if (f & input::kButton5Down) out.push_back({kMouse5, true});
        if (f & input::kButton5Up) out.push_back({kMouse5, false});
        return out;
    }
    const auto& key = std::get<input::RawKeyboard>(raw);
    if (key.vkey == input::kUnknownKey) return out;
    const bool extended = (key.flags & input::kKeyE0) != 0;
    std::uint32_t code = key.vkey;
    // Generic Shift is split by scan code, right Shift having 0x36. Control and Alt are split by
    // the E0 flag of the right-hand keys; vkey 17 with E0 gives "ControlRight".
    if (code == kVkShift) code = key.make_code == kRightShiftScan ? kVkShiftRight : kVkShiftLeft;
    else if (code == kVkControl) code = extended ? kVkControlRight : kVkControlLeft;
    else if (code == kVkAlt) code = extended ? kVkAltRight : kVkAltLeft;
    // A record without the break flag is a press.
    out.push_back({key_name(code), (key.flags & input::kKeyBreak) == 0});
    return out;
}

void ptt_sink_wndproc(const input::RawInput& raw) {
    const KeyEventCallback* send = key_event_callback();
    if (!send) return;
    for (auto& event : key_events_of(raw)) (*send)(std::move(event));
}

std::string sink_failure_line(const std::string& error) {
    return "глобальные горячие клавиши недоступны: " + error + "\n";
}

void ptt_sink_thread(KeyEventCallback callback, const RawInputOpener& open_sink) {
    auto report = [](const std::string& error) {
        const std::string line = sink_failure_line(error);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    };
    // A second call is refused before another raw-input sink is opened.
    if (!set_key_event_callback(std::move(callback))) {
        report("уже запущено");
        return;
    }
    auto sink = open_sink();
    if (!sink) {
        report(sink.error());
        return;
    }
    (*sink)->run(ptt_sink_wndproc);
}

}  // namespace quorl::hotkeys

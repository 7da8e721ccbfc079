// Raw keyboard and mouse-button input for the whole desktop, whatever window has the focus.
//
// A sink delivers one record per key or button change in the shape the hotkey code reads:
// a keyboard record names the key with its Windows virtual-key code (Shift, Control and Alt as
// their generic codes 16, 17 and 18, told apart by the scan code and the extended-key flag, as a
// PC keyboard reports them), a mouse record carries button transition flags. Keys the table does
// not know come as virtual-key code 255. Raw input has no auto-repeat.
//
// The X11 implementation opens its own display connection and must be opened and run on the
// thread that uses it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

#include "core/result.h"

namespace quorl::input {

// Keyboard record flags.
inline constexpr std::uint16_t kKeyBreak = 0x01;  // the key came up
inline constexpr std::uint16_t kKeyE0 = 0x02;     // extended key (right Control, right Alt, arrows...)

// The virtual-key code of a key without a code of its own.
inline constexpr std::uint16_t kUnknownKey = 255;

struct RawKeyboard {
    std::uint16_t make_code = 0;  // scan code (0x2A left Shift, 0x36 right Shift)
    std::uint16_t flags = 0;      // kKeyBreak | kKeyE0
    std::uint16_t vkey = kUnknownKey;
    bool operator==(const RawKeyboard&) const = default;
};

// Mouse button transition flags.
inline constexpr std::uint16_t kLeftDown = 0x0001;
inline constexpr std::uint16_t kLeftUp = 0x0002;
inline constexpr std::uint16_t kRightDown = 0x0004;
inline constexpr std::uint16_t kRightUp = 0x0008;
inline constexpr std::uint16_t kMiddleDown = 0x0010;
inline constexpr std::uint16_t kMiddleUp = 0x0020;
inline constexpr std::uint16_t kButton4Down = 0x0040;  // the first extra ("back") button
inline constexpr std::uint16_t kButton4Up = 0x0080;
inline constexpr std::uint16_t kButton5Down = 0x0100;  // the second extra ("forward") button
inline constexpr std::uint16_t kButton5Up = 0x0200;
inline constexpr std::uint16_t kWheel = 0x0400;
inline constexpr std::uint16_t kHWheel = 0x0800;

struct RawMouse {
    std::uint16_t button_flags = 0;
    bool operator==(const RawMouse&) const = default;
};

using RawInput = std::variant<RawKeyboard, RawMouse>;

class RawInputSink {
public:
    virtual ~RawInputSink() = default;

    // Delivers every raw input record to `deliver`, on the calling thread, in the order the
    // changes happened, until the input source ends (the display connection is lost) or stop()
    // is called. Returns at once when called again after that.
    virtual void run(const std::function<void(const RawInput&)>& deliver) = 0;

    // Makes run() return soon; callable from any thread. The program never stops its sink; tests do.
    virtual void stop() = 0;
};

// Opens the desktop's raw-input sink on the calling thread. Failure texts say what is missing
// (no X display, no XInput 2.1 or later, the event selection refused).
Result<std::unique_ptr<RawInputSink>> open_raw_input_sink();

}  // namespace quorl::input

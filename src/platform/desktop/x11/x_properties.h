// Reading window properties (ICCCM and EWMH) on one connection. Every reader answers "nothing"
// for a missing property, a property of another type or format, and a vanished window.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace quorl::desktop::x11 {

// A format-32 property as the list of its values (Xlib hands them over as longs).
std::optional<std::vector<unsigned long>> read_longs(Display* d, Window w, Atom property, Atom type);

// A format-8 property's bytes together with its type.
struct ByteProperty {
    Atom type = None;
    std::string bytes;
};
std::optional<ByteProperty> read_bytes(Display* d, Window w, Atom property);

}  // namespace quorl::desktop::x11

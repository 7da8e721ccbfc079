#include "platform/desktop/x11/x_connection.h"  // first: before Xlib's macros
#include "platform/desktop/x11/x_properties.h"
#include "platform/desktop/x11/x_resources.h"

namespace quorl::desktop::x11 {
namespace {

// Longest property we read, in 32-bit units (titles, client lists): far above any real value,
// low enough that a hostile client cannot make us allocate much.
constexpr long kMaxLength = 1 << 16;

struct Raw {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    XPtr<unsigned char> data;
};

std::optional<Raw> read_raw(Display* d, Window w, Atom property, Atom type) {
    Raw r;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XErrorTrap trap(d);
    int status = XGetWindowProperty(d, w, property, 0, kMaxLength, False, type, &r.type, &r.format, &r.count,
                                    &after, &data);
    r.data.reset(data);
    if (status != Success || trap.error_code() != 0 || r.type == None || !r.data) return std::nullopt;
    if (type != AnyPropertyType && r.type != type) return std::nullopt;
    return r;
}

}  // namespace

std::optional<std::vector<unsigned long>> read_longs(Display* d, Window w, Atom property, Atom type) {
    auto r = read_raw(d, w, property, type);
    if (!r || r->format != 32) return std::nullopt;
    const auto* values = reinterpret_cast<const unsigned long*>(r->data.get());
    return std::vector<unsigned long>(values, values + r->count);
}

std::optional<ByteProperty> read_bytes(Display* d, Window w, Atom property) {
    auto r = read_raw(d, w, property, AnyPropertyType);
    if (!r || r->format != 8) return std::nullopt;
    return ByteProperty{r->type, std::string(reinterpret_cast<const char*>(r->data.get()), r->count)};
}

}  // namespace quorl::desktop::x11

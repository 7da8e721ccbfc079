// What the GStreamer side of the facility shares: the one-time start of GStreamer, owning
// handles, and error texts in the program's "message (0x0000000N)" form.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorl::vaenc::gst {

// GStreamer started once per process; later calls give the first call's outcome.
Status ensure_started();

// "message (0x%08X)"; the code alone when there is no message.
std::string error_text(std::string_view message, unsigned code);
std::string error_text(const GError* error);

struct ObjectUnref {
    void operator()(gpointer p) const {
        if (p) gst_object_unref(p);
    }
};
template <class T>
using Ref = std::unique_ptr<T, ObjectUnref>;

struct CapsUnref {
    void operator()(GstCaps* c) const {
        if (c) gst_caps_unref(c);
    }
};
using Caps = std::unique_ptr<GstCaps, CapsUnref>;

}  // namespace quorl::vaenc::gst

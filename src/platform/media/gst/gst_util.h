// Small GStreamer helpers: one-time initialisation and owning handles.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>

#include "core/result.h"

namespace quorl::media::gst {

// gst_init once per process; fails with GLib's text.
Status ensure_init();

struct ObjectUnref {
    void operator()(gpointer p) const {
        if (p) gst_object_unref(p);
    }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct CapsUnref {
    void operator()(GstCaps* c) const {
        if (c) gst_caps_unref(c);
    }
};
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// A pipeline made from a gst-launch description; fails with the parser's text.
Result<ObjectPtr<GstElement>> parse_pipeline(const std::string& description);

// The element named `name` in `bin` (a new reference), or none.
ObjectPtr<GstElement> element(GstElement* bin, const char* name);

}  // namespace quorl::media::gst

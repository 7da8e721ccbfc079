// Owning handles for GStreamer and GLib objects, shared by the facilities that run GStreamer
// (the media room and the graphics cards' encoders). Header only.
#pragma once

#include <gst/gst.h>

#include <memory>

namespace quorl::gst_handles {

struct ObjectUnref {
    void operator()(gpointer p) const {
        if (p) gst_object_unref(p);
    }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// For plain GObjects (not GstObjects), such as libnice's agent.
struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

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

}  // namespace quorl::gst_handles

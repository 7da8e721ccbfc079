// Owning handles for GStreamer and GLib objects, shared by the facilities that run GStreamer
// (the media room and the graphics cards' encoders). Header only.
#pragma once

#include <gst/gst.h>

#include <memory>

#include "platform/glib_handles/glib_handles.h"

namespace quorl::gst_handles {

struct ObjectUnref {
    void operator()(gpointer p) const {
        if (p) gst_object_unref(p);
    }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// For plain GObjects (not GstObjects), such as libnice's agent.
using glib_handles::GObjectPtr;

struct CapsUnref {
    void operator()(GstCaps* c) const {
        if (c) gst_caps_unref(c);
    }
};
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;

using glib_handles::GCharPtr;

}  // namespace quorl::gst_handles

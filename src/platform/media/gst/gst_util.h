// Small GStreamer helpers: one-time initialisation and owning handles.
#pragma once

#include <gst/gst.h>

#include <string>

#include "core/result.h"
#include "platform/gst_handles/gst_handles.h"

namespace quorl::media::gst {

// gst_init once per process; fails with GLib's text.
Status ensure_init();

using gst_handles::CapsPtr;
using gst_handles::GCharPtr;
using gst_handles::GObjectPtr;
using gst_handles::ObjectPtr;

// A pipeline made from a gst-launch description; fails with the parser's text.
Result<ObjectPtr<GstElement>> parse_pipeline(const std::string& description);

// The element named `name` in `bin` (a new reference), or none.
ObjectPtr<GstElement> element(GstElement* bin, const char* name);

}  // namespace quorl::media::gst

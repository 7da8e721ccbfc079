// What the GStreamer side of the facility shares: the one-time start of GStreamer, owning
// handles, and error texts in the program's "message (0x0000000N)" form.
#pragma once

#include <gst/gst.h>

#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/gst_handles/gst_handles.h"

namespace quorl::vaenc::gst {

// GStreamer started once per process; later calls give the first call's outcome.
Status ensure_started();

// "message (0x%08X)"; the code alone when there is no message.
std::string error_text(std::string_view message, unsigned code);
std::string error_text(const GError* error);

template <class T>
using Ref = gst_handles::ObjectPtr<T>;
using Caps = gst_handles::CapsPtr;

}  // namespace quorl::vaenc::gst

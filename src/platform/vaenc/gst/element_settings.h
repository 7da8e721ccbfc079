// The settings of each kind of H.264 encoder element we open: the VA elements of the graphics
// cards and the software OpenH264 element that stands in for them on machines without one.
#pragma once

#include <gst/gst.h>

#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/vaenc/h264_encoder.h"

namespace quorl::vaenc::gst {

struct ElementControls {
    std::string bitrate_property;     // empty: the element's bitrate cannot be set
    std::uint32_t bitrate_unit = 1;   // the property counts bit/s divided by this
    std::string profile;              // the H.264 profile asked of its output; empty: its own
    bool converts_input = false;      // it takes no NV12: a converter goes in front of it
};

// True for the VA plugin's H.264 encoders: "vah264enc", "varenderD129h264enc", and their
// low-power variants ("vah264lpenc").
bool is_va_h264_element(std::string_view name);

// Sets the element's properties for constant-bitrate low-latency screen video without B-frames
// and with a key frame at least every `key_interval` frames. Fails, naming the property, when the
// element lacks one that this stream needs or refuses its value; a tuning property it lacks is
// skipped.
Result<ElementControls> configure_element(GstElement* element, std::string_view name, const EncoderSettings& settings);

}  // namespace quorl::vaenc::gst

#include "platform/vaenc/gst/element_settings.h"

namespace quorl::vaenc::gst {

namespace {

void set_if_present(GstElement* element, const char* property, const std::string& value) {
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), property)) return;
    gst_util_set_object_arg(G_OBJECT(element), property, value.c_str());
}

}  // namespace

bool is_va_h264_element(std::string_view name) {
    return name.starts_with("va") && (name.ends_with("h264enc") || name.ends_with("h264lpenc"));
}

ElementControls configure_element(GstElement* element, std::string_view name, const EncoderSettings& s) {
    ElementControls controls;
    if (is_va_h264_element(name)) {
        // The VA elements count kbit/s; they make no B-frames when told none and add no delay of
        // their own beyond that.
        controls.bitrate_property = "bitrate";
        controls.bitrate_unit = 1000;
        controls.profile = "high";
        set_if_present(element, "rate-control", "cbr");
        set_if_present(element, "bitrate", std::to_string(s.bitrate / 1000));
        set_if_present(element, "b-frames", "0");
        set_if_present(element, "key-int-max", std::to_string(s.key_interval));
    } else if (name == "openh264enc") {
        // It takes I420 only; the converter in front of it only moves the chroma samples.
        controls.bitrate_property = "bitrate";
        controls.converts_input = true;
        set_if_present(element, "rate-control", "bitrate");
        set_if_present(element, "bitrate", std::to_string(s.bitrate));
        set_if_present(element, "gop-size", std::to_string(s.key_interval));
        set_if_present(element, "complexity", "low");
        set_if_present(element, "enable-frame-skip", "false");
        // Key frames come at the interval or on request, as from a graphics card's encoder (its
        // screen-content mode makes every picture of a changed scene an IDR).
        set_if_present(element, "scene-change-detection", "false");
    }
    return controls;
}

}  // namespace quorl::vaenc::gst

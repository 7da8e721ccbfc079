#include "platform/vaenc/gst/element_settings.h"

#include <utility>
#include <vector>

namespace quorl::vaenc::gst {

namespace {

// For tuning that only makes the encoder cheaper: an element without the property still encodes
// the stream the share needs.
void set_if_present(GstElement* element, const char* property, const std::string& value) {
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), property)) return;
    gst_util_set_object_arg(G_OBJECT(element), property, value.c_str());
}

// For what the stream needs (constant bitrate, no B-frames, the key-frame interval): an element
// that lacks the property, or refuses the value, would encode a stream the room cannot use, so
// the candidate fails and the next one is tried.
Status set_required(GstElement* element, std::string_view name, const char* property, const std::string& value) {
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), property);
    if (!spec || !(spec->flags & G_PARAM_WRITABLE))
        return fail(std::string(name) + " has no settable property " + property);
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_PARAM_SPEC_VALUE_TYPE(spec));
    const bool parsed = gst_value_deserialize_with_pspec(&v, value.c_str(), spec);
    if (parsed) g_object_set_property(G_OBJECT(element), property, &v);
    g_value_unset(&v);
    if (!parsed) return fail(std::string(name) + " refuses " + property + "=" + value);
    return {};
}

}  // namespace

bool is_va_h264_element(std::string_view name) {
    return name.starts_with("va") && (name.ends_with("h264enc") || name.ends_with("h264lpenc"));
}

Result<ElementControls> configure_element(GstElement* element, std::string_view name, const EncoderSettings& s) {
    ElementControls controls;
    std::vector<std::pair<const char*, std::string>> required;
    if (is_va_h264_element(name)) {
        // The VA elements count kbit/s; they make no B-frames when told none and add no delay of
        // their own beyond that.
        controls.bitrate_property = "bitrate";
        controls.bitrate_unit = 1000;
        controls.profile = "high";
        required = {{"rate-control", "cbr"},
                    {"bitrate", std::to_string(s.bitrate / 1000)},
                    {"b-frames", "0"},
                    {"key-int-max", std::to_string(s.key_interval)}};
    } else if (name == "openh264enc") {
        // It takes I420 only; the converter in front of it only moves the chroma samples.
        controls.bitrate_property = "bitrate";
        controls.converts_input = true;
        // It makes no B-frames at all.
        required = {{"rate-control", "bitrate"},
                    {"bitrate", std::to_string(s.bitrate)},
                    {"gop-size", std::to_string(s.key_interval)}};
        set_if_present(element, "complexity", "low");
        set_if_present(element, "enable-frame-skip", "false");
        // Key frames come at the interval or on request, as from a graphics card's encoder (its
        // screen-content mode makes every picture of a changed scene an IDR).
        set_if_present(element, "scene-change-detection", "false");
    }
    for (const auto& [property, value] : required)
        if (Status set = set_required(element, name, property, value); !set) return std::move(set).take_error();
    return controls;
}

}  // namespace quorl::vaenc::gst

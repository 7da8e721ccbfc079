/*
 * Starts GStreamer once per process and wraps its parser and bin lookup, so failures come back
 * carrying the library's own error text and elements come back as owning handles.
 */
#include "platform/media/gst/gst_util.h"

#include <mutex>

namespace quorl::media::gst {

Status ensure_init() {
    static std::once_flag once;
    static std::string failure;
    // The outcome is cached: if the first start fails, every later call fails with the same text
    // and gst_init_check is not run again.
    std::call_once(once, [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            failure = error ? error->message : "GStreamer could not start";
            if (error) g_error_free(error);
        }
    });
    if (!failure.empty()) return fail(failure);
    return {};
}

Result<ObjectPtr<GstElement>> parse_pipeline(const std::string& description) {
    if (auto st = ensure_init(); !st) return std::move(st).take_error();
    GError* error = nullptr;
    GstElement* p = gst_parse_launch(description.c_str(), &error);
    // The parser can return an error and a partial pipeline together; the partial one is released
    // and the error is returned.
    if (error) {
        std::string text = error->message;
        g_error_free(error);
        if (p) gst_object_unref(p);
        return fail(text);
    }
    if (!p) return fail("pipeline could not be made");
    return ObjectPtr<GstElement>(p);
}

ObjectPtr<GstElement> element(GstElement* bin, const char* name) {
    return ObjectPtr<GstElement>(gst_bin_get_by_name(GST_BIN(bin), name));
}

}  // namespace quorl::media::gst

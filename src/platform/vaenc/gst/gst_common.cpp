/*
 * Starts GStreamer once per process with std::call_once and keeps any failure text so that later
 * calls report it. Also formats error texts with an eight-digit hex code.
 */
#include "platform/vaenc/gst/gst_common.h"

#include <cstdio>
#include <mutex>

namespace quorl::vaenc::gst {

Status ensure_started() {
    static std::once_flag once;
    // Stays empty on success, so an empty text means GStreamer started.
    static std::string failure;
    std::call_once(once, [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            failure = error ? error_text(error) : error_text("GStreamer did not start", 0);
            if (error) g_error_free(error);
        }
    });
    if (!failure.empty()) return fail(failure);
    return {};
}

std::string error_text(std::string_view message, unsigned code) {
    char hex[16];
    // For example, code 5 becomes "0x00000005": ten characters plus the NUL fit in the 16 bytes.
    std::snprintf(hex, sizeof hex, "0x%08X", code);
    if (message.empty()) return hex;
    return std::string(message) + " (" + hex + ")";
}

std::string error_text(const GError* error) {
    if (!error) return error_text("", 0);
    return error_text(error->message ? error->message : "", static_cast<unsigned>(error->code));
}

}  // namespace quorl::vaenc::gst

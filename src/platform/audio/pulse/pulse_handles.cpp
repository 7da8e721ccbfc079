/*
 * Turns a PulseAudio error code into readable text, and builds the property list that names this
 * program to the server.
 */
#include "platform/audio/pulse/pulse_handles.h"

#include <cstdio>

namespace quorl::audio::pulse {

std::string error_text(int code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    const char* text = pa_strerror(code);
    // When PulseAudio gives no message, the text is only the code, such as "0x00000006".
    if (!text || !*text) return hex;
    return std::string(text) + " (" + hex + ")";
}

Proplist program_properties() {
    Proplist p(pa_proplist_new());
    pa_proplist_sets(p.get(), PA_PROP_APPLICATION_NAME, "Quorl");
    pa_proplist_sets(p.get(), PA_PROP_APPLICATION_ID, "app.quorl.desktop");
    return p;
}

}  // namespace quorl::audio::pulse

/*
 * Picks polling or streaming capture from an environment variable and the display's extensions.
 */
#include "share/legacy/choice.h"

#include "core/text.h"
#include "share/legacy/backends.h"

namespace quorl::legacy {

bool legacy_capture_chosen(bool legacy_variable_set, const Result<desktop::CaptureExtensions>& display) {
    if (legacy_variable_set) return true;
    // An error from the display query counts the same as a missing extension.
    return !display || !display->composite || !display->damage || !display->shm;
}

bool legacy_capture_chosen() {
    if (env_is_set("QUORL_SHARE_LEGACY")) return true;
    return legacy_capture_chosen(false, desktop::capture_extensions());
}

std::string_view legacy_method(desktop::CaptureSource::Kind kind) {
    return kind == desktop::CaptureSource::Kind::monitor ? duplication_method : print_window_method;
}

}  // namespace quorl::legacy

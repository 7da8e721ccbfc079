// Which capture back ends a share uses: the streaming one, or the polling ("legacy") ones.
#pragma once

#include <string_view>

#include "core/result.h"
#include "platform/desktop/capture.h"
#include "platform/desktop/legacy_capture.h"

namespace quorl::legacy {

// The polling back ends serve when QUORL_SHARE_LEGACY exists (whatever its value, the empty one
// included) or when the display lacks Composite, Damage or MIT-SHM (or cannot say which it has).
bool legacy_capture_chosen(bool legacy_variable_set, const Result<desktop::CaptureExtensions>& display);

// The same for this process and its display ($DISPLAY is asked only when the variable is unset).
bool legacy_capture_chosen();

// "Desktop Duplication" for a monitor, "PrintWindow" for a window.
std::string_view legacy_method(desktop::CaptureSource::Kind kind);

}  // namespace quorl::legacy

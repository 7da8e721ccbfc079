// Who may use the microphone and camera: decided by the document that asks, never by what the
// window shows. A frame of another origin inside a service page (even one the page allows the
// microphone) gets nothing.
#pragma once

#include <string_view>

#include "platform/shell/service_origins.h"

namespace quorl::shell {

enum class MediaAccess { allow, deny };

// The answer for the document at `document_url`. Pages of the service's endpoints
// (`is_endpoint` tells which origins are theirs) get the devices; the program's own start
// page only in the media test mode, where the devices are mock ones; every other document
// (other origins, about:blank, data:, blob:, files) nothing.
MediaAccess media_access(std::string_view document_url, bool media_test_mode,
                         const ServiceOrigins& is_endpoint);

}  // namespace quorl::shell

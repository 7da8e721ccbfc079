// Making an endpoint current: the slots, the settings' last endpoint and the main window.
#pragma once

#include <string>

#include "connect/endpoint/endpoint.h"
#include "platform/app_handle/app_handle.h"

namespace quorl::endpoint {

// Records the endpoint and its pin in force (its fingerprint when it is pinned, else empty),
// remembers it as the last endpoint in the settings (writing only when that changes; a failed
// save is ignored) and navigates the main window to its URL when that URL parses. Never fails.
void apply_endpoint(AppHandle& app, const Endpoint& endpoint, const std::string& fingerprint);

}  // namespace quorl::endpoint

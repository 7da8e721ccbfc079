// The TLS client configuration towards the service's servers, shared by the share's signalling
// proxy and the update client: TLS 1.3 and 1.2 with the library's defaults, no client
// certificate, and the server checked against the pin list or against the built-in roots.
#pragma once

#include <optional>

#include "core/result.h"
#include "connect/pin/pins.h"
#include "platform/tls/client_config.h"

namespace quorl::tls_config {

// With a pin list: a `Pinned` verifier holding its own copy of the list. Without one: the shared
// root verifier. Fails with the TLS library's text when the configuration cannot be built.
Result<tls::ClientConfigRef> tls_client_config(const std::optional<pin::PinList>& pins);

}  // namespace quorl::tls_config

/*
 * Picks the server verifier (a Pinned one over the given list, or the shared root verifier) and
 * builds the TLS client configuration around it.
 */
#include "connect/tls_config/tls_client_config.h"

#include <memory>

#include "connect/pin/pinned.h"
#include "connect/pin/root_verifier.h"

namespace quorl::tls_config {

Result<tls::ClientConfigRef> tls_client_config(const std::optional<pin::PinList>& pins) {
    tls::VerifierRef verifier = pins ? std::make_shared<const pin::Pinned>(*pins) : pin::root_verifier();
    return tls::make_client_config(std::move(verifier));
}

}  // namespace quorl::tls_config

// The shared root verifier: one process-wide chain verifier over the built-in trust anchors.
#pragma once

#include <span>

#include "core/result.h"
#include "connect/pin/trust_anchors.h"
#include "platform/tls/server_cert_verifier.h"

namespace quorl::pin {

// A chain verifier over a root store holding `anchors`, or the TLS layer's reason for refusing
// them (for example when there are none).
Result<tls::VerifierRef> try_build_root_verifier(std::span<const TrustAnchor> anchors);

// The same, but a refusal stops the program with "корневые сертификаты: <reason>": without its
// trust anchors the program could trust nothing.
tls::VerifierRef build_root_verifier(std::span<const TrustAnchor> anchors = trust_anchors());

// The shared root verifier over the built-in table, built on the first call (concurrent first
// callers wait for it) and kept for the life of the process.
tls::VerifierRef root_verifier();

}  // namespace quorl::pin

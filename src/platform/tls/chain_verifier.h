// The web-PKI certificate check: the server's chain must lead to one of the given trust anchors,
// be valid at the time of the check, be meant for TLS servers, and name the server (a DNS name
// against the certificate's DNS names, an IP address against its IP addresses; the subject's
// common name never counts), with signatures and keys of at least the strength of security level 2
// (no SHA-1, RSA of 2048 bits or more). Stapled OCSP responses are not used; there are no revocation lists.
#pragma once

#include <span>

#include "core/result.h"
#include "platform/crypto/bytes.h"
#include "platform/tls/server_cert_verifier.h"

namespace quorl::tls {

// A verifier over a root store holding `anchors` (whole DER certificates, self-signed). Fails
// when no anchor is given or one of them is no readable certificate.
Result<VerifierRef> make_chain_verifier(std::span<const ByteView> anchors);

}  // namespace quorl::tls

// The relay's own certificates towards the engine, made afresh for each run: a key and a
// self-signed certificate naming the pinned endpoints' hosts. Their private keys never leave the
// process, so no server can present them.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"
#include "platform/crypto/openssl_ptr.h"

namespace quorl::pin_relay {

struct RelayCertificate {
    ossl::X509Ptr cert;
    ossl::EvpPkeyPtr key;
    std::string der;  // the certificate's DER bytes
    std::string pin;  // Base64 of the SHA-256 digest of the key's DER SubjectPublicKeyInfo
};

// A new P-256 key and a certificate of it for `hosts` (IP addresses as IP names, the rest as DNS
// names), valid from an hour ago for a year, for server authentication, with the pin of its key.
// Fails with OpenSSL's text.
Result<RelayCertificate> make_relay_certificate(const std::vector<std::string>& hosts);

}  // namespace quorl::pin_relay

// Key pins of the certificates a server presented: Base64 of the SHA-256 digest of each
// certificate's DER SubjectPublicKeyInfo, for the certificate and the issuers it came with.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

namespace quorl::shell {

// The pin of one DER certificate; none when it cannot be read.
std::optional<std::string> spki_pin_of_der(const unsigned char* der, std::size_t size);

// The pins of `cert` and of its issuer chain, leaf first.
std::vector<std::string> chain_pins(GTlsCertificate* cert);

}  // namespace quorl::shell

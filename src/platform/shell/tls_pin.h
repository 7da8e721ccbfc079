// The key pin of the certificate a server presented: Base64 of the SHA-256 digest of the DER
// SubjectPublicKeyInfo of its end certificate.
//
// Only the end certificate counts. The issuers a server sends along are its own unverified
// claims: anyone can append the service's public certificate to a certificate of his own key,
// and a pin found among them would let him in.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

namespace quorl::shell {

// The pin of one DER certificate; none when it cannot be read.
std::optional<std::string> spki_pin_of_der(const unsigned char* der, std::size_t size);

// The pin of `cert` itself (never of its issuers); none when it cannot be read.
std::optional<std::string> end_certificate_pin(GTlsCertificate* cert);

// True when the pin of `cert` itself is one of `pins`.
bool is_pinned(GTlsCertificate* cert, const std::vector<std::string>& pins);

}  // namespace quorl::shell

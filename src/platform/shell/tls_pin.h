// The key pin of the certificate a server presented: Base64 of the SHA-256 digest of the DER
// SubjectPublicKeyInfo of its end certificate.
//
// Only the end certificate counts. The issuers a server sends along are its own unverified
// claims: anyone can append the service's public certificate to a certificate of his own key,
// and a pin found among them would let him in.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorl::shell {

// A presented chain: DER certificates, the server's own first, then what it sent along.
using CertificateChain = std::vector<std::string>;

// The pin of one DER certificate; none when it cannot be read.
std::optional<std::string> spki_pin_of_der(const unsigned char* der, std::size_t size);

// The pin of the chain's end certificate (never of its issuers); none when there is none or it
// cannot be read.
std::optional<std::string> end_certificate_pin(const CertificateChain& chain);

// True when the pin of the chain's end certificate is one of `pins`.
bool is_pinned(const CertificateChain& chain, const std::vector<std::string>& pins);

}  // namespace quorl::shell

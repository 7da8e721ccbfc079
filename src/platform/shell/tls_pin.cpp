/*
 * Turns a presented certificate chain into a key pin and checks it against a list. Only the
 * chain's first certificate is parsed from DER; its SubjectPublicKeyInfo is re-encoded, hashed
 * with SHA-256 and Base64-encoded. is_pinned then compares that string exactly with each allowed
 * pin.
 */
#include "platform/shell/tls_pin.h"

#include <openssl/x509.h>

#include <algorithm>

#include "platform/crypto/base64.h"
#include "platform/crypto/digest.h"

namespace quorl::shell {

std::optional<std::string> spki_pin_of_der(const unsigned char* der, std::size_t size) {
    const unsigned char* p = der;
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(size));
    if (!x) return std::nullopt;
    unsigned char* spki = nullptr;
    int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x), &spki);
    // The certificate is freed once spki holds its own encoding, so neither return path leaks it.
    X509_free(x);
    if (len <= 0) return std::nullopt;
    auto digest = crypto::sha256(ByteView(spki, static_cast<std::size_t>(len)));
    OPENSSL_free(spki);
    return crypto::base64_encode(ByteView(digest.data(), digest.size()));
}

std::optional<std::string> end_certificate_pin(const CertificateChain& chain) {
    if (chain.empty()) return std::nullopt;
    const std::string& der = chain.front();
    return spki_pin_of_der(reinterpret_cast<const unsigned char*>(der.data()), der.size());
}

bool is_pinned(const CertificateChain& chain, const std::vector<std::string>& pins) {
    auto pin = end_certificate_pin(chain);
    // An empty or unreadable chain gives no pin and so is never pinned, and an empty list pins
    // nothing.
    return pin && std::find(pins.begin(), pins.end(), *pin) != pins.end();
}

}  // namespace quorl::shell

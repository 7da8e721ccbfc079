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
    X509_free(x);
    if (len <= 0) return std::nullopt;
    auto digest = crypto::sha256(ByteView(spki, static_cast<std::size_t>(len)));
    OPENSSL_free(spki);
    return crypto::base64_encode(ByteView(digest.data(), digest.size()));
}

std::optional<std::string> end_certificate_pin(GTlsCertificate* cert) {
    if (!cert) return std::nullopt;
    GByteArray* der = nullptr;
    g_object_get(cert, "certificate", &der, nullptr);
    if (!der) return std::nullopt;
    auto pin = spki_pin_of_der(der->data, der->len);
    g_byte_array_unref(der);
    return pin;
}

bool is_pinned(GTlsCertificate* cert, const std::vector<std::string>& pins) {
    auto pin = end_certificate_pin(cert);
    return pin && std::find(pins.begin(), pins.end(), *pin) != pins.end();
}

}  // namespace quorl::shell

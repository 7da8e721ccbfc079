/*
 * Walks DER one header at a time to find a certificate's SubjectPublicKeyInfo, then hashes it into
 * a pin. spki_of_cert enters the Certificate and TBSCertificate headers and skips the optional [0]
 * version. It then skips five fields by their lengths alone and takes the next element if it is a
 * SEQUENCE that ends inside the TBSCertificate. pin_of_cert chains that to pin_of_spki.
 */
#include "connect/pin/der.h"

#include "platform/crypto/base64.h"
#include "platform/crypto/digest.h"

namespace quorl::pin {

std::optional<DerHeader> der_header(ByteView data, std::size_t pos) {
    const std::size_t size = data.size();
    // Written as a subtraction so that a pos near the top of size_t cannot overflow.
    if (pos >= size || size - pos < 2) return std::nullopt;
    const std::uint8_t tag = data[pos];
    const std::uint8_t first = data[pos + 1];
    std::size_t header = 2;
    std::size_t length = first;
    if (first >= 0x80) {
        const std::size_t n = first & 0x7F;
        // n == 0 is the indefinite form (length byte 0x80). At most four length bytes are read,
        // which also keeps the shift within 32 bits.
        if (n < 1 || n > 4 || n > size - pos - 2) return std::nullopt;
        length = 0;
        for (std::size_t k = 0; k < n; ++k) length = (length << 8) | data[pos + 2 + k];
        header = n + 2;
    }
    // Example: 04 82 01 00 at pos 0 reads length 256 with a 4-byte header, and fails unless 256
    // content bytes follow.
    if (length > size - pos - header) return std::nullopt;
    return DerHeader{pos + header, tag, length};
}

std::optional<ByteView> spki_of_cert(ByteView cert) {
    const auto certificate = der_header(cert, 0);
    if (!certificate) return std::nullopt;
    const auto tbs = der_header(cert, certificate->content_start);
    if (!tbs) return std::nullopt;
    const std::size_t tbs_end = tbs->content_start + tbs->content_length;
    std::size_t pos = tbs->content_start;
    if (pos < cert.size() && cert[pos] == 0xA0) {  // explicit version, absent in version 1
        const auto version = der_header(cert, pos);
        if (!version) return std::nullopt;
        pos = version->content_start + version->content_length;
    }
    // serialNumber, signature, issuer, validity, subject
    for (int i = 0; i < 5; ++i) {
        const auto field = der_header(cert, pos);
        if (!field) return std::nullopt;
        pos = field->content_start + field->content_length;
    }
    const auto spki = der_header(cert, pos);
    if (!spki || spki->tag != 0x30) return std::nullopt;
    const std::size_t end = spki->content_start + spki->content_length;
    // A key that runs past the declared TBSCertificate end is refused even if the data holds its
    // bytes.
    if (end > tbs_end) return std::nullopt;
    return cert.subspan(pos, end - pos);
}

std::string pin_of_spki(ByteView spki) { return crypto::base64_encode(crypto::sha256(spki)); }

std::optional<std::string> pin_of_cert(ByteView cert) {
    const auto spki = spki_of_cert(cert);
    if (!spki) return std::nullopt;
    return pin_of_spki(*spki);
}

}  // namespace quorl::pin

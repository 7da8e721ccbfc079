// Just enough DER to find a certificate's public key: one tag-and-length header at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/crypto/bytes.h"

namespace quorl::pin {

struct DerHeader {
    std::size_t content_start;
    std::uint8_t tag;
    std::size_t content_length;
};

// The header at `pos`: single-byte tag, short or long length form (1 to 4 length bytes,
// non-minimal encodings accepted); fails when the header or the content runs past the data.
std::optional<DerHeader> der_header(ByteView data, std::size_t pos);

// The certificate's SubjectPublicKeyInfo element, header included, found by skipping the
// TBSCertificate's fields without parsing them. Bytes after it are ignored.
std::optional<ByteView> spki_of_cert(ByteView cert);

// Base64 of the SHA-256 digest of a SubjectPublicKeyInfo element.
std::string pin_of_spki(ByteView spki);

// The pin of a certificate, or nothing when its key cannot be found.
std::optional<std::string> pin_of_cert(ByteView cert);

}  // namespace quorl::pin

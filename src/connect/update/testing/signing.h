// Signing test manifests with the private half of the update key (a test fixture only).
#pragma once

#include <cstdint>
#include <string>

#include "platform/crypto/bytes.h"

namespace quorl::update::testing {

// Base64 of the Ed25519 signature of `text` under the fixture's update signing key.
std::string sign_with_update_key(const std::string& text);

// The manifest JSON object for an installer, signed over version, file and digest.
struct ManifestSpec {
    std::string version;
    std::string file;
    std::string sha256;  // empty: the digest of `installer`
    std::uint64_t size = 0;  // 0: the length of `installer`
    std::string notes;
    Bytes installer;
};
std::string signed_manifest_json(const ManifestSpec& spec);

// The lower-case hexadecimal SHA-256 of bytes.
std::string sha256_hex(const Bytes& bytes);

}  // namespace quorl::update::testing

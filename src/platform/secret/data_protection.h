// Per-user data protection: seals bytes so that only the same user, with the same keyring, can
// open them again. The data is encrypted with AES-256-GCM under a random 256-bit key that is
// created on first use and kept in the user's secret service (never on disk in the clear); the
// user's identity is bound into the authenticated data. When the secret service cannot be
// reached, or its keyring is locked, protection fails and the caller writes nothing.
//
// Blob layout: "QDP1", the description's length (2 bytes, big-endian), the description (UTF-8),
// a 12-byte nonce, the ciphertext, the 16-byte GCM tag. Header and user identity are
// authenticated, so a blob edited anywhere, or opened by another user or with another key, fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret/secret_store.h"

namespace quorl::secret {

using Bytes = std::vector<std::uint8_t>;

// The identity the blobs are bound to: the current user's numeric id.
std::string current_user_binding();

class DataProtector {
public:
    explicit DataProtector(SecretStore& store, std::string user = current_user_binding());

    // The sealed blob, or none when the key cannot be had or stored.
    std::optional<Bytes> protect(std::span<const std::uint8_t> data, std::string_view description);

    // The original bytes, or none for a damaged blob, another user's blob, a blob sealed under
    // another key, or when the key cannot be had.
    std::optional<Bytes> unprotect(std::span<const std::uint8_t> blob);

private:
    SecretStore& store_;
    std::string user_;
};

// The protector over the user's secret service.
DataProtector& system_data_protector();

}  // namespace quorl::secret

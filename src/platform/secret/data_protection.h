// Per-user data protection: seals bytes so that only the same user, with the same keyring, can
// open them again. The data is encrypted with AES-256-GCM under a random 256-bit key that is
// created on first use and kept in the user's secret service (never on disk in the clear); the
// user's identity is bound into the authenticated data. When the secret service cannot be
// reached, or its keyring is locked, protection fails and the caller writes nothing.
//
// The key is read from the secret service once and then kept in memory for the life of the
// protector (wiped when it goes): asking the keyring means a D-Bus round trip, and a slow or locked
// one can take long. A failed read is not kept: the next call asks again.
//
// Blob layout: "QDP1", the description's length (2 bytes, big-endian), the description (UTF-8),
// a 12-byte nonce, the ciphertext, the 16-byte GCM tag. Header and user identity are
// authenticated, so a blob edited anywhere, or opened by another user or with another key, fails.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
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
    ~DataProtector();
    DataProtector(const DataProtector&) = delete;
    DataProtector& operator=(const DataProtector&) = delete;

    // The sealed blob, or none when the key cannot be had or stored.
    std::optional<Bytes> protect(std::span<const std::uint8_t> data, std::string_view description);

    // The original bytes, or none for a damaged blob, another user's blob, a blob sealed under
    // another key, or when the key cannot be had.
    std::optional<Bytes> unprotect(std::span<const std::uint8_t> blob);

private:
    using KeyBytes = std::array<std::uint8_t, 32>;
    // The key for sealing (`create`: made and stored when the store has none) or for opening.
    bool fetch_key(bool create, KeyBytes& out);

    SecretStore& store_;
    std::string user_;
    std::mutex key_mu_;  // held while the key is fetched, so one process never makes two keys
    KeyBytes key_{};
    bool have_key_ = false;
};

// The protector over the user's secret service.
DataProtector& system_data_protector();

// Tests: makes system_data_protector() answer with `protector` (nullptr: the real one again).
void set_system_data_protector_for_testing(DataProtector* protector);

}  // namespace quorl::secret

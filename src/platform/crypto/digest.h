// SHA-256 digests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/crypto/bytes.h"

namespace quorl::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(ByteView data);
inline Sha256Digest sha256(std::string_view text) { return sha256(as_bytes(text)); }

// A SHA-256 digest over data that arrives in pieces (a download, a file read in blocks).
class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(ByteView data);
    // The digest of everything given so far; the object then starts afresh.
    Sha256Digest finish();

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

}  // namespace quorl::crypto

#include "platform/crypto/digest.h"

#include <cstdio>
#include <cstdlib>

#include <openssl/evp.h>

#include "platform/crypto/openssl_ptr.h"

namespace quorl::crypto {

namespace {

// A digest over memory fails only when the library itself is broken (no memory, no SHA-256
// implementation loaded); no caller could go on with a wrong digest.
[[noreturn]] void digest_broken() {
    std::fprintf(stderr, "quorl: SHA-256 is not available\n");
    std::abort();
}

void check(bool ok) {
    if (!ok) digest_broken();
}

}  // namespace

struct Sha256::Ctx {
    ossl::EvpMdCtxPtr md{EVP_MD_CTX_new()};
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {
    check(ctx_->md && EVP_DigestInit_ex(ctx_->md.get(), EVP_sha256(), nullptr) == 1);
}

Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(ByteView data) { check(EVP_DigestUpdate(ctx_->md.get(), data.data(), data.size()) == 1); }

Sha256Digest Sha256::finish() {
    Sha256Digest out{};
    unsigned int len = 0;
    check(EVP_DigestFinal_ex(ctx_->md.get(), out.data(), &len) == 1 && len == out.size());
    check(EVP_DigestInit_ex(ctx_->md.get(), EVP_sha256(), nullptr) == 1);
    return out;
}

Sha256Digest sha256(ByteView data) {
    Sha256 digest;
    digest.update(data);
    return digest.finish();
}

}  // namespace quorl::crypto

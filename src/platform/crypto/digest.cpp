#include "platform/crypto/digest.h"

#include <cstdio>
#include <cstdlib>

#include <openssl/evp.h>

#include "platform/crypto/openssl_ptr.h"

namespace quorl::crypto {

Sha256Digest sha256(ByteView data) {
    Sha256Digest out{};
    unsigned int len = 0;
    ossl::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    // A digest over memory fails only when the library itself is broken (no memory, no SHA-256
    // implementation loaded); no caller could go on with a wrong digest.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1 || len != out.size()) {
        std::fprintf(stderr, "quorl: SHA-256 is not available\n");
        std::abort();
    }
    return out;
}

}  // namespace quorl::crypto

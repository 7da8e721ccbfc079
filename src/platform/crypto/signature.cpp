#include "platform/crypto/signature.h"

#include <openssl/evp.h>

#include "platform/crypto/openssl_error.h"
#include "platform/crypto/openssl_ptr.h"

namespace quorl::crypto {

bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature) {
    if (public_key.size() != 32 || signature.size() != 64) return false;
    ossl::EvpPkeyPtr key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
    ossl::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    // Ed25519 signs the message itself (no pre-hash), hence the one-shot call and no digest.
    const bool ok = key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                                     message.size()) == 1;
    // A refused signature leaves entries in the thread's error queue; they are no one's business.
    ossl::clear_errors();
    return ok;
}

}  // namespace quorl::crypto

/*
 * Builds the text a manifest signs and verifies an Ed25519 signature over it. If either Base64
 * input fails to decode, the result is false and the verifier is never called.
 */
#include "connect/update/update_signature.h"

#include "platform/crypto/base64.h"
#include "platform/crypto/signature.h"

namespace quorl::update {

std::string signed_text(const Manifest& manifest) {
    return "quorl-update\n" + manifest.version + "\n" + manifest.file + "\n" + manifest.sha256;
}

bool manifest_signature_holds(const Manifest& manifest, std::string_view public_key) {
    const auto key = crypto::base64_decode(public_key);
    const auto sig = crypto::base64_decode(manifest.sig);
    if (!key || !sig) return false;
    return crypto::ed25519_verify(*key, as_bytes(signed_text(manifest)), *sig);
}

}  // namespace quorl::update

/*
 * Produces signed manifests for tests. The fixture's PEM private key signs a text with one-shot
 * EVP signing, and the manifest JSON carries that Base64 signature. It is computed over a fixed
 * first line followed by the version, file and digest, joined by newlines.
 */
#include "connect/update/testing/signing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include "core/json_text.h"
#include <stdexcept>

#include "platform/crypto/base64.h"
#include "platform/crypto/digest.h"
#include "platform/crypto/hex.h"
#include "platform/crypto/openssl_ptr.h"
#include "connect/update/testing/update_server.h"

namespace quorl::update::testing {

std::string sign_with_update_key(const std::string& text) {
    std::FILE* f = std::fopen(fixture("update_signing_key.pem").c_str(), "r");
    if (!f) throw std::runtime_error("no signing key fixture");
    // Read with no password callback. A failed read leaves the key null, which the check below
    // turns into a throw after the file is closed.
    ossl::EvpPkeyPtr key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    ossl::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    // len goes in as the buffer's capacity of 64 bytes and comes back as the length actually
    // written.
    Bytes sig(64);
    std::size_t len = sig.size();
    // The digest arguments are null because one-shot EVP signing with an Ed25519 key takes no
    // separate digest; any failed step throws.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &len, reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1)
        throw std::runtime_error("signing failed");
    return crypto::base64_encode(sig);
}

std::string sha256_hex(const Bytes& bytes) { return crypto::hex_lower(crypto::sha256(ByteView(bytes))); }

std::string signed_manifest_json(const ManifestSpec& spec) {
    // An empty digest or a zero size is derived from the installer bytes, so a test can sign a
    // deliberately wrong digest or size instead.
    const std::string digest = spec.sha256.empty() ? sha256_hex(spec.installer) : spec.sha256;
    const std::uint64_t size = spec.size == 0 ? spec.installer.size() : spec.size;
    quorl::json m = {{"version", spec.version}, {"file", spec.file}, {"sha256", digest}, {"size", size},
                        {"notes", spec.notes},
                        {"sig", sign_with_update_key("quorl-update\n" + spec.version + "\n" + spec.file + "\n" + digest)}};
    return m.dump();
}

}  // namespace quorl::update::testing

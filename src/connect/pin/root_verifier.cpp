/*
 * Builds chain verifiers from the trust-anchor table. The try form returns the TLS layer's error;
 * the plain form prints it to stderr and aborts. root_verifier keeps one built instance for the
 * whole process.
 */
#include "connect/pin/root_verifier.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/tls/chain_verifier.h"

namespace quorl::pin {

Result<tls::VerifierRef> try_build_root_verifier(std::span<const TrustAnchor> anchors) {
    std::vector<ByteView> certificates;
    certificates.reserve(anchors.size());
    for (const auto& a : anchors) certificates.push_back(a.certificate);
    return tls::make_chain_verifier(certificates);
}

tls::VerifierRef build_root_verifier(std::span<const TrustAnchor> anchors) {
    auto verifier = try_build_root_verifier(anchors);
    if (!verifier) {
        std::fprintf(stderr, "quorl: корневые сертификаты: %s\n", verifier.error().c_str());
        std::abort();
    }
    return *verifier;
}

tls::VerifierRef root_verifier() {
    // A function-local static is initialised once, even with concurrent first callers, and each
    // caller gets a copy of the same reference.
    static const tls::VerifierRef shared = build_root_verifier();
    return shared;
}

}  // namespace quorl::pin

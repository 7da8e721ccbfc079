/*
 * Implements the chain verifier. make_chain_verifier loads every anchor into one X509 store. Each
 * check parses the presented DER certificates, builds a fresh store context over that shared
 * store, and lets OpenSSL's chain verification decide. Every refusal from verify_server_cert is a
 * text beginning with "invalid peer certificate:".
 */
#include "platform/tls/chain_verifier.h"

#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "platform/crypto/openssl_error.h"
#include "platform/crypto/openssl_ptr.h"

namespace quorl::tls {
namespace {

// d2i_X509 moves p past what it parsed; an empty view yields null. For example, a 1200-byte view
// whose certificate ends at byte 1100 leaves p 100 bytes short and is rejected.
ossl::X509Ptr parse_cert(ByteView der) {
    const unsigned char* p = der.data();
    ossl::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // Trailing bytes after the certificate mean the input was something else.
    if (cert && p != der.data() + der.size()) cert.reset();
    return cert;
}

class ChainVerifier final : public ServerCertVerifier {
public:
    ChainVerifier(ossl::X509StorePtr store, std::size_t anchors) : store_(std::move(store)), anchors_(anchors) {}

    std::string describe() const override { return "ChainVerifier { anchors: " + std::to_string(anchors_) + " }"; }

    Status verify_server_cert(const CertCheck& check) const override {
        ossl::clear_errors();
        auto leaf = parse_cert(check.end_entity);
        if (!leaf) return fail("invalid peer certificate: unreadable end-entity certificate");
        // The intermediates go into a stack of untrusted certificates: they can help build the
        // path but never count as anchors.
        ossl::X509StackPtr untrusted(sk_X509_new_null());
        if (!untrusted) return fail("invalid peer certificate: out of memory");
        for (ByteView der : check.intermediates) {
            auto c = parse_cert(der);
            if (!c) return fail("invalid peer certificate: unreadable intermediate certificate");
            // The certificate is released only after a successful push, so on failure c frees it
            // and otherwise the stack holds it.
            if (!sk_X509_push(untrusted.get(), c.get())) return fail("invalid peer certificate: out of memory");
            c.release();
        }
        ossl::X509StoreCtxPtr ctx(X509_STORE_CTX_new());
        if (!ctx || X509_STORE_CTX_init(ctx.get(), store_.get(), leaf.get(), untrusted.get()) != 1)
            return fail("invalid peer certificate: " + ossl::take_error_text("cannot start the chain check"));
        // The TLS-server profile: purpose and trust for server authentication.
        X509_STORE_CTX_set_default(ctx.get(), "ssl_server");
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
        // The check time is the caller's now, so validity is judged at CertCheck's moment.
        X509_VERIFY_PARAM_set_time(param, std::chrono::system_clock::to_time_t(check.now));
        // The strength Debian's TLS clients demand by default: no SHA-1 or MD5 signatures, no RSA
        // keys below 2048 bits, anywhere below the anchor.
        X509_VERIFY_PARAM_set_auth_level(param, 2);
        const auto& name = check.server_name;
        // IP names are matched only against the certificate's IP address entries, and DNS names
        // against its DNS entries with wildcards allowed only as a whole label.
        if (name.is_ip) {
            if (X509_VERIFY_PARAM_set1_ip_asc(param, name.text.c_str()) != 1)
                return fail("invalid peer certificate: bad server address");
        } else {
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS |
                                                       X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
            if (X509_VERIFY_PARAM_set1_host(param, name.text.data(), name.text.size()) != 1)
                return fail("invalid peer certificate: bad server name");
        }
        const int ok = X509_verify_cert(ctx.get());
        // The chain error is kept in the store context and is read before the thread's error queue
        // is emptied, so the next OpenSSL call starts clean.
        const int err = X509_STORE_CTX_get_error(ctx.get());
        ossl::clear_errors();
        if (ok == 1) return {};
        return fail(std::string("invalid peer certificate: ") + X509_verify_cert_error_string(err));
    }

private:
    ossl::X509StorePtr store_;  // read-only after construction; shared by concurrent checks
    std::size_t anchors_;
};

}  // namespace

// Each anchor is parsed strictly and added to one store. The first bad anchor fails the whole call
// with its index; for example, "trust anchor 2 is not a certificate" names the third. The count is
// kept only for describe().
Result<VerifierRef> make_chain_verifier(std::span<const ByteView> anchors) {
    if (anchors.empty()) return fail("no trust anchors were given");
    ossl::clear_errors();
    ossl::X509StorePtr store(X509_STORE_new());
    if (!store) return fail(ossl::take_error_text("cannot create a certificate store"));
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        auto cert = parse_cert(anchors[i]);
        if (!cert) return fail("trust anchor " + std::to_string(i) + " is not a certificate");
        if (X509_STORE_add_cert(store.get(), cert.get()) != 1)
            return fail("trust anchor " + std::to_string(i) + ": " + ossl::take_error_text("refused by the store"));
    }
    return VerifierRef(std::make_shared<ChainVerifier>(std::move(store), anchors.size()));
}

}  // namespace quorl::tls

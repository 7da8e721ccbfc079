/*
 * Builds client contexts whose certificate check is handed to a ServerCertVerifier through
 * OpenSSL's ex-data slots. The verifier lives on the SSL_CTX, while the server name and refusal
 * text live on each SSL; each slot is freed by its own callback when OpenSSL frees the object.
 * check_server_cert, installed as the context's certificate callback, finds both slots through the
 * store context, runs the verifier and records any refusal for verifier_refusal.
 * prepare_client_ssl must run on each connection object before its handshake, or every certificate
 * is refused.
 */
#include "platform/tls/client_config.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include "platform/crypto/openssl_error.h"

namespace quorl::tls {
namespace {

// What one connection needs inside the certificate check, kept in the SSL object itself so that
// it lives exactly as long as the connection, whoever owns that.
struct ConnectionState {
    ServerName name;
    std::optional<std::string> refusal;
};

// Releases the context's share of the verifier when OpenSSL frees the context; delete on a null
// pointer does nothing, so an unset slot is harmless.
void free_verifier(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<VerifierRef*>(ptr);
}

void free_state(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<ConnectionState*>(ptr);
}

int verifier_index() {
    // The static local registers one index for the process on first use, which C++ makes
    // thread-safe.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, free_verifier);
    return index;
}

int state_index() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_state);
    return index;
}

Bytes der_of(X509* cert) {
    // Encodes in two passes: the first call only measures and the second writes into a buffer of
    // that size. A failed encoding gives no bytes.
    const int len = i2d_X509(cert, nullptr);
    if (len <= 0) return {};
    Bytes out(static_cast<std::size_t>(len));
    unsigned char* p = out.data();
    i2d_X509(cert, &p);
    return out;
}

Status run_verifier(const ServerCertVerifier& verifier, X509_STORE_CTX* store_ctx, const ServerName& name) {
    X509* leaf = X509_STORE_CTX_get0_cert(store_ctx);
    if (!leaf) return fail("the server sent no certificate");
    const Bytes leaf_der = der_of(leaf);
    // The peer's chain as sent: the end-entity certificate first, then the intermediates.
    std::vector<Bytes> rest;
    // The untrusted stack is what the peer sent. If it starts with the leaf itself, that entry is
    // skipped so intermediates hold only the rest.
    if (STACK_OF(X509)* chain = X509_STORE_CTX_get0_untrusted(store_ctx)) {
        for (int i = 0; i < sk_X509_num(chain); ++i) {
            X509* c = sk_X509_value(chain, i);
            if (i == 0 && c == leaf) continue;
            rest.push_back(der_of(c));
        }
    }
    // The views in check point into leaf_der and rest, which live until the verifier returns. The
    // OCSP response is left empty.
    CertCheck check{leaf_der, {}, name, {}, std::chrono::system_clock::now()};
    for (const auto& r : rest) check.intermediates.emplace_back(r);
    return verifier.verify_server_cert(check);
}

// Replaces OpenSSL's own chain building: the configuration's verifier alone decides.
int check_server_cert(X509_STORE_CTX* store_ctx, void*) {
    // The SSL is reached through the store context's ex-data; if any lookup gives null, the
    // default verdict refuses the certificate.
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store_ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* verifier = ssl ? static_cast<VerifierRef*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), verifier_index())) : nullptr;
    auto* state = ssl ? static_cast<ConnectionState*>(SSL_get_ex_data(ssl, state_index())) : nullptr;
    Status verdict = fail("TLS connection was not prepared with a server name");
    if (verifier && state) {
        // Exceptions must not cross back into OpenSSL's C code, so a verifier that throws becomes
        // a refusal.
        try {
            verdict = run_verifier(**verifier, store_ctx, state->name);
        } catch (const std::exception& e) {
            verdict = fail(std::string("certificate check failed: ") + e.what());
        }
    }
    if (verdict.ok()) return 1;
    if (state) state->refusal = verdict.error();
    // Under SSL_VERIFY_PEER, returning 0 with this error aborts the handshake, while the reason
    // itself stays in state->refusal.
    X509_STORE_CTX_set_error(store_ctx, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

}  // namespace

Result<ClientConfigRef> make_client_config(VerifierRef verifier) {
    ossl::clear_errors();
    ossl::SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) return fail(ossl::take_error_text("cannot create a TLS client context"));
    if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(ctx.get(), TLS1_3_VERSION) != 1)
        return fail(ossl::take_error_text("TLS 1.2 and 1.3 are not available"));
    // The context's own VerifierRef copy, freed by free_verifier, keeps the verifier alive as long
    // as the context exists, whoever holds it.
    auto* slot = new VerifierRef(verifier);
    if (SSL_CTX_set_ex_data(ctx.get(), verifier_index(), slot) != 1) {
        delete slot;
        return fail(ossl::take_error_text("cannot attach the certificate verifier"));
    }
    // A refusal must abort the handshake, hence SSL_VERIFY_PEER; the check itself is ours.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx.get(), check_server_cert, nullptr);
    return ClientConfigRef(new ClientConfig(std::move(ctx), std::move(verifier)));
}

Status prepare_client_ssl(SSL* ssl, const ServerName& name) {
    ossl::clear_errors();
    auto* state = static_cast<ConnectionState*>(SSL_get_ex_data(ssl, state_index()));
    // A repeated call on the same object reuses the slot: the name is overwritten and any old
    // refusal is cleared.
    if (!state) {
        state = new ConnectionState{};
        if (SSL_set_ex_data(ssl, state_index(), state) != 1) {
            delete state;
            return fail(ossl::take_error_text("cannot prepare the TLS connection"));
        }
    }
    state->name = name;
    state->refusal.reset();
    // IP addresses are not sent as SNI (the extension is for host names only).
    if (!name.is_ip && SSL_set_tlsext_host_name(ssl, name.text.c_str()) != 1)
        return fail(ossl::take_error_text("cannot set the TLS server name"));
    return {};
}

Result<ossl::SslPtr> new_client_ssl(const ClientConfig& config, const ServerName& name) {
    ossl::clear_errors();
    ossl::SslPtr ssl(SSL_new(config.native()));
    if (!ssl) return fail(ossl::take_error_text("cannot create a TLS connection"));
    if (auto st = prepare_client_ssl(ssl.get(), name); !st) return std::move(st).take_error();
    SSL_set_connect_state(ssl.get());
    return ssl;
}

std::optional<std::string> verifier_refusal(const SSL* ssl) {
    auto* state = static_cast<const ConnectionState*>(SSL_get_ex_data(ssl, state_index()));
    if (!state) return std::nullopt;
    return state->refusal;
}

}  // namespace quorl::tls

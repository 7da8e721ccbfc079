#include "platform/pin_relay/termination.h"

#include "platform/crypto/openssl_error.h"

namespace quorl::pin_relay {
namespace {

int state_index() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

HelloState* state_of(SSL* ssl) { return static_cast<HelloState*>(SSL_get_ex_data(ssl, state_index())); }

// The first call keeps the ALPN offer and holds the handshake; the call after the relay has
// decided lets it go on.
int on_client_hello(SSL* ssl, int* alert, void*) {
    HelloState* state = state_of(ssl);
    if (!state) {
        *alert = SSL_AD_INTERNAL_ERROR;
        return SSL_CLIENT_HELLO_ERROR;
    }
    if (state->decided) return SSL_CLIENT_HELLO_SUCCESS;
    if (!state->seen) {
        state->seen = true;
        const unsigned char* ext = nullptr;
        std::size_t len = 0;
        // The extension is a two-byte length and the list; a list that does not fit is not passed on.
        if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_application_layer_protocol_negotiation, &ext, &len) == 1 &&
            len >= 2) {
            const std::size_t list = (std::size_t(ext[0]) << 8) | ext[1];
            if (list == len - 2) state->offered.assign(reinterpret_cast<const char*>(ext + 2), list);
        }
    }
    return SSL_CLIENT_HELLO_RETRY;
}

// Selects the server's choice when the engine offered it, and nothing otherwise.
int select_protocol(SSL* ssl, const unsigned char** out, unsigned char* out_len, const unsigned char* in,
                    unsigned int in_len, void*) {
    HelloState* state = state_of(ssl);
    if (!state || state->chosen.empty()) return SSL_TLSEXT_ERR_NOACK;
    for (unsigned int at = 0; at < in_len;) {
        const unsigned int len = in[at];
        if (at + 1 + len > in_len) break;
        if (std::string_view(reinterpret_cast<const char*>(in + at + 1), len) == state->chosen) {
            *out = in + at + 1;
            *out_len = static_cast<unsigned char>(len);
            return SSL_TLSEXT_ERR_OK;
        }
        at += 1 + len;
    }
    return SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

Result<Termination> Termination::make(const std::vector<std::string>& hosts) {
    auto accepted = make_relay_certificate(hosts);
    if (!accepted) return std::move(accepted).take_error();
    auto refused = make_relay_certificate(hosts);
    if (!refused) return std::move(refused).take_error();
    ossl::clear_errors();
    ossl::SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
    if (!ctx || SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1)
        return fail(ossl::take_error_text("cannot create the relay's TLS server context"));
    // No session is ever resumed: a resumed handshake skips the certificate, and each connection
    // must show the engine the certificate that its own server's key earned.
    SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(ctx.get(), SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(ctx.get(), 0);
    SSL_CTX_set_client_hello_cb(ctx.get(), on_client_hello, nullptr);
    SSL_CTX_set_alpn_select_cb(ctx.get(), select_protocol, nullptr);
    return Termination(std::move(ctx), std::move(*accepted), std::move(*refused));
}

Result<ossl::SslPtr> Termination::new_connection(HelloState& state) const {
    ossl::clear_errors();
    ossl::SslPtr ssl(SSL_new(ctx_.get()));
    if (!ssl || SSL_set_ex_data(ssl.get(), state_index(), &state) != 1)
        return fail(ossl::take_error_text("cannot create the relay's TLS connection"));
    return ssl;
}

Status Termination::decide(SSL* ssl, HelloState& state, bool pinned, std::string_view protocol) const {
    const RelayCertificate& shown = pinned ? accepted_ : refused_;
    ossl::clear_errors();
    if (SSL_use_certificate(ssl, shown.cert.get()) != 1 || SSL_use_PrivateKey(ssl, shown.key.get()) != 1)
        return fail(ossl::take_error_text("cannot set the relay's certificate"));
    state.chosen = pinned ? std::string(protocol) : std::string();
    state.decided = true;
    return {};
}

}  // namespace quorl::pin_relay

// The relay's TLS server towards the engine, for the connections to a pinned endpoint. Its
// handshake stops at the engine's ClientHello (the client-hello callback asks to be called again)
// until the relay has made its own connection to the server: the engine's ALPN offer goes
// upstream, and only then does the relay choose what the engine sees. A server that showed a
// pinned key: the relay's certificate and the protocol the server chose. Any other key: the
// refusal certificate, which the window never accepts, so the engine reports a certificate error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/crypto/openssl_ptr.h"
#include "platform/pin_relay/relay_certificate.h"

namespace quorl::pin_relay {

// What one engine connection's handshake has told and been told. Lives as long as its connection
// object.
struct HelloState {
    bool seen = false;     // the ClientHello has arrived (and the handshake waits)
    std::string offered;   // its ALPN protocol list in wire form (length-prefixed names); may be empty
    bool decided = false;  // the relay has chosen; the handshake may go on
    std::string chosen;    // the protocol to select (none: no ALPN answer)
};

class Termination {
public:
    // Both certificates name `hosts`. Fails with OpenSSL's text.
    static Result<Termination> make(const std::vector<std::string>& hosts);

    // The DER of the certificate shown when the server's key was pinned.
    const std::string& certificate_der() const { return accepted_.der; }
    // The pin of that certificate's key.
    const std::string& certificate_pin() const { return accepted_.pin; }
    // The DER of the certificate shown when it was not.
    const std::string& refusal_der() const { return refused_.der; }

    // A server connection object whose callbacks use `state`.
    Result<ossl::SslPtr> new_connection(HelloState& state) const;

    // Chooses what the engine sees: with `pinned`, the relay's certificate and `protocol` (empty:
    // none), else the refusal certificate.
    Status decide(SSL* ssl, HelloState& state, bool pinned, std::string_view protocol) const;

private:
    Termination(ossl::SslCtxPtr ctx, RelayCertificate accepted, RelayCertificate refused)
        : ctx_(std::move(ctx)), accepted_(std::move(accepted)), refused_(std::move(refused)) {}

    ossl::SslCtxPtr ctx_;
    RelayCertificate accepted_;
    RelayCertificate refused_;
};

}  // namespace quorl::pin_relay

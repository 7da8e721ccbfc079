// TLS client configuration: an OpenSSL client context (TLS 1.2 and 1.3, the library's default
// cipher suites, groups and signature algorithms, no client certificate) whose certificate check
// is a ServerCertVerifier. The context owns its verifier, so it may be handed to other owners
// (Boost.Asio's ssl::context, see asio_tls.h) and outlive this object.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <openssl/ssl.h>

#include "core/result.h"
#include "platform/crypto/openssl_ptr.h"
#include "platform/tls/server_cert_verifier.h"
#include "platform/tls/server_name.h"

namespace quorl::tls {

class ClientConfig {
public:
    // The OpenSSL context; this object keeps one reference to it.
    SSL_CTX* native() const { return ctx_.get(); }
    const ServerCertVerifier& verifier() const { return *verifier_; }

private:
    ClientConfig(ossl::SslCtxPtr ctx, VerifierRef verifier) : ctx_(std::move(ctx)), verifier_(std::move(verifier)) {}
    friend Result<std::shared_ptr<const ClientConfig>> make_client_config(VerifierRef verifier);

    ossl::SslCtxPtr ctx_;
    VerifierRef verifier_;
};

using ClientConfigRef = std::shared_ptr<const ClientConfig>;

// A configuration that hands every server certificate to `verifier`; fails with OpenSSL's text
// when the context or its protocol versions cannot be set up.
Result<ClientConfigRef> make_client_config(VerifierRef verifier);

// A new client connection object of `config` for the server `name`, in connect state.
Result<ossl::SslPtr> new_client_ssl(const ClientConfig& config, const ServerName& name);

// Readies a connection object made from a configuration's context by another owner (for example
// a Boost.Asio ssl::stream): records the name the verifier checks and sends it as SNI when it is a
// DNS name. Without this call the verifier refuses every certificate.
Status prepare_client_ssl(SSL* ssl, const ServerName& name);

// The verifier's refusal text when it refused this connection's server certificate.
std::optional<std::string> verifier_refusal(const SSL* ssl);

}  // namespace quorl::tls

// The server-certificate check a TLS client configuration delegates to. The handshake-signature
// checks stay with the TLS library (its default algorithms); a verifier only decides whether the
// presented certificate is acceptable for the server name.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/crypto/bytes.h"
#include "platform/tls/server_name.h"

namespace quorl::tls {

// What the server presented, as the handshake hands it over.
struct CertCheck {
    ByteView end_entity;                 // DER
    std::vector<ByteView> intermediates;  // DER, in the order the server sent them
    ServerName server_name;
    ByteView ocsp_response;              // stapled OCSP response, possibly empty
    std::chrono::system_clock::time_point now;
};

class ServerCertVerifier {
public:
    virtual ~ServerCertVerifier() = default;

    // A debug description: the verifier's type name and its fields.
    virtual std::string describe() const = 0;

    // Verified, or the refusal text with which the handshake is aborted. Called on whatever
    // thread runs the handshake, possibly on several at once.
    virtual Status verify_server_cert(const CertCheck& check) const = 0;
};

using VerifierRef = std::shared_ptr<const ServerCertVerifier>;

}  // namespace quorl::tls

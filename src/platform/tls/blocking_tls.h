// A TLS client connection over a blocking TCP socket. Time limits come from the socket's receive
// and send time-outs (socket.h); a read or write that runs into one fails with "operation timed
// out". Dropping the connection closes the socket without sending a TLS closing alert.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "core/result.h"
#include "platform/crypto/bytes.h"
#include "platform/crypto/openssl_ptr.h"
#include "platform/tls/client_config.h"
#include "platform/tls/server_name.h"
#include "platform/tls/socket.h"

namespace quorl::tls {

class BlockingTlsClient {
public:
    // Takes the connected socket; no byte is exchanged yet.
    static Result<BlockingTlsClient> start(ClientConfigRef config, UniqueFd socket, const ServerName& name);

    BlockingTlsClient(BlockingTlsClient&&) noexcept = default;
    BlockingTlsClient& operator=(BlockingTlsClient&&) noexcept = default;

    // Runs the handshake now; otherwise the first write or read runs it. A refused server
    // certificate fails with the verifier's text.
    Status handshake();

    // Writes all of `data` (handshaking first when needed).
    Status write_all(ByteView data);

    // Up to buffer.size() bytes; 0 when the server ended the connection with a closing alert.
    // A connection closed without one is an error ("unexpected eof while reading").
    Result<std::size_t> read_some(std::span<std::uint8_t> buffer);

    // The verifier's refusal text when it refused the server's certificate.
    std::optional<std::string> refusal() const { return verifier_refusal(ssl_.get()); }

    SSL* native() const { return ssl_.get(); }
    int socket() const { return fd_.get(); }

private:
    BlockingTlsClient(ClientConfigRef config, UniqueFd fd, ossl::SslPtr ssl)
        : config_(std::move(config)), fd_(std::move(fd)), ssl_(std::move(ssl)) {}

    std::string failure_text(int ret, int saved_errno) const;

    ClientConfigRef config_;
    UniqueFd fd_;        // declared before ssl_: the connection object goes first
    ossl::SslPtr ssl_;
};

}  // namespace quorl::tls

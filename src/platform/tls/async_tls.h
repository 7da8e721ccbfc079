// A TLS client connection over a Boost.Asio TCP socket, for coroutines. OpenSSL reads the socket
// itself (non-blocking, reading ahead several records per receive), and the coroutine waits for
// the socket only when OpenSSL has nothing left to hand out: a bulk download costs one wake-up
// per burst of data, not one (and a hop between threads) per TLS record. Errors are reported as Boost.Asio's ssl::stream reports
// them (eof after a closing alert, "stream truncated" for a connection cut without one).
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <span>

#include "core/result.h"
#include "platform/crypto/bytes.h"
#include "platform/crypto/openssl_ptr.h"
#include "platform/tls/client_config.h"
#include "platform/tls/server_name.h"

namespace quorl::tls {

class AsyncTlsClient {
public:
    struct ReadResult {
        boost::system::error_code error;  // set only when `bytes` is 0
        std::size_t bytes = 0;
    };

    // Takes the connected socket; no byte is exchanged yet.
    static Result<AsyncTlsClient> start(ClientConfigRef config, boost::asio::ip::tcp::socket socket,
                                        const ServerName& name);

    AsyncTlsClient(AsyncTlsClient&&) noexcept = default;
    AsyncTlsClient& operator=(AsyncTlsClient&&) noexcept = default;

    boost::asio::awaitable<boost::system::error_code> handshake();
    boost::asio::awaitable<boost::system::error_code> write_all(ByteView data);

    // Waits for at least one byte, then fills `buffer` with whatever else is ready without
    // waiting again. At the end of the stream: 0 bytes with the error (asio::error::eof after a
    // closing alert). An error that ends the stream after some bytes is kept for the next call.
    boost::asio::awaitable<ReadResult> read_some(std::span<std::uint8_t> buffer);

    // The socket, for cancelling or closing it from a timer; nothing may be read or written
    // after it is closed.
    boost::asio::ip::tcp::socket& socket() { return socket_; }

    // The verifier's refusal text when it refused the server's certificate.
    std::optional<std::string> refusal() const { return verifier_refusal(ssl_.get()); }

private:
    AsyncTlsClient(ClientConfigRef config, boost::asio::ip::tcp::socket socket, ossl::SslPtr ssl)
        : config_(std::move(config)), socket_(std::move(socket)), ssl_(std::move(ssl)) {}

    // Runs `step` (an SSL call returning 1 on success) until it succeeds or fails for good,
    // waiting for the socket whenever OpenSSL asks to.
    template <class Step>
    boost::asio::awaitable<boost::system::error_code> drive(Step step);

    ClientConfigRef config_;
    boost::asio::ip::tcp::socket socket_;
    ossl::SslPtr ssl_;
    boost::system::error_code deferred_;  // the error that ended the stream after the last bytes
};

}  // namespace quorl::tls

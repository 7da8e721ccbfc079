// A TLS connection over a Boost.Asio TCP socket, for coroutines: a client of a configuration, or
// the server side of a connection object made by its owner. OpenSSL reads the socket
// itself (non-blocking, reading ahead several records per receive), and the coroutine waits for
// the socket only when OpenSSL has nothing left to hand out: a bulk download costs one wake-up
// per burst of data, not one (and a hop between threads) per TLS record. Errors are reported as Boost.Asio's ssl::stream reports
// them (eof after a closing alert, "stream truncated" for a connection cut without one).
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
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

class AsyncTlsStream {
public:
    struct ReadResult {
        boost::system::error_code error;  // set only when `bytes` is 0
        std::size_t bytes = 0;
    };

    // A client of `config` for the server `name`. Takes the connected socket; no byte is
    // exchanged yet.
    static Result<AsyncTlsStream> start(ClientConfigRef config, boost::asio::ip::tcp::socket socket,
                                        const ServerName& name);
    // The server side: `ssl` is a connection object of the caller's server context. Takes the
    // accepted socket; no byte is exchanged yet.
    static Result<AsyncTlsStream> accept(ossl::SslPtr ssl, boost::asio::ip::tcp::socket socket);

    AsyncTlsStream(AsyncTlsStream&&) noexcept = default;
    AsyncTlsStream& operator=(AsyncTlsStream&&) noexcept = default;

    // A server whose client-hello callback paused the handshake (SSL_CLIENT_HELLO_RETRY) ends it
    // with `handshake_paused`; handshake() again goes on from there.
    boost::asio::awaitable<boost::system::error_code> handshake();
    boost::asio::awaitable<boost::system::error_code> write_all(ByteView data);
    // Ends the writing half: sends close_notify without waiting for the peer's, so that what the
    // peer still sends can be read.
    boost::asio::awaitable<boost::system::error_code> send_close_notify();

    // Waits for at least one byte, then fills `buffer` with whatever else is ready without
    // waiting again. At the end of the stream: 0 bytes with the error (asio::error::eof after a
    // closing alert). An error that ends the stream after some bytes is kept for the next call.
    boost::asio::awaitable<ReadResult> read_some(std::span<std::uint8_t> buffer);

    // The socket, for cancelling or closing it from a timer; nothing may be read or written
    // after it is closed.
    boost::asio::ip::tcp::socket& socket() { return socket_; }

    // The connection object, for what this class does not wrap (ALPN, certificates).
    SSL* native_handle() const { return ssl_.get(); }

    // The verifier's refusal text when it refused the server's certificate.
    std::optional<std::string> refusal() const { return verifier_refusal(ssl_.get()); }

private:
    AsyncTlsStream(ClientConfigRef config, boost::asio::ip::tcp::socket socket, ossl::SslPtr ssl)
        : config_(std::move(config)), socket_(std::move(socket)), ssl_(std::move(ssl)) {}

    // Runs `step` (an SSL call returning 1 on success) until it succeeds or fails for good,
    // waiting for the socket whenever OpenSSL asks to.
    template <class Step>
    boost::asio::awaitable<boost::system::error_code> drive(Step step);

    ClientConfigRef config_;  // none on the server side
    boost::asio::ip::tcp::socket socket_;
    ossl::SslPtr ssl_;
    boost::system::error_code deferred_;  // the error that ended the stream after the last bytes
};

// What handshake() ends with while a server's client-hello callback holds the handshake.
inline const boost::system::error_code handshake_paused = boost::asio::error::in_progress;

}  // namespace quorl::tls

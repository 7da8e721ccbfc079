// A client configuration for Boost.Asio's ssl::stream. Usage:
//   auto context = quorl::tls::asio_context(*config);
//   boost::asio::ssl::stream<tcp::socket> stream(std::move(socket), context);
//   quorl::tls::prepare_client_ssl(stream.native_handle(), name);  // before the handshake
// The stream keeps its own reference to the OpenSSL context (and so to the verifier); the
// asio context may be dropped once the stream exists.
#pragma once

#include <boost/asio/ssl/context.hpp>

#include "platform/tls/client_config.h"

namespace quorl::tls {

inline boost::asio::ssl::context asio_context(const ClientConfig& config) {
    SSL_CTX_up_ref(config.native());  // the asio context frees the reference it is given
    return boost::asio::ssl::context(config.native());
}

}  // namespace quorl::tls

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/async_result.hpp>
#include <boost/asio/ssl/stream.hpp>

namespace quorl::tls {

// Ends the writing half of a TLS stream: sends close_notify and completes once it is written,
// without waiting for the peer's close_notify, so the stream can go on reading what the peer still
// sends (a half-closed connection). Asio's own shutdown reads on until the peer's close_notify
// arrives, which would take records away from a concurrent reader. Marking the peer's close as
// already received for the length of the initiation makes OpenSSL only write ours; the mark is
// taken away at once (the OpenSSL call runs inside the initiation), so later reads see the peer's
// data and its close as usual. Call it on the stream's strand, with no write of the stream in
// flight. Completion signature: void(error_code).
template <class Stream, class Token>
auto async_send_close_notify(boost::asio::ssl::stream<Stream>& stream, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [](auto handler, boost::asio::ssl::stream<Stream>* s) {
            SSL* ssl = s->native_handle();
            const int before = SSL_get_shutdown(ssl);
            SSL_set_shutdown(ssl, before | SSL_RECEIVED_SHUTDOWN);
            s->async_shutdown(std::move(handler));
            SSL_set_shutdown(ssl, (SSL_get_shutdown(ssl) & ~SSL_RECEIVED_SHUTDOWN) | (before & SSL_RECEIVED_SHUTDOWN));
        },
        token, &stream);
}

}  // namespace quorl::tls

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

// The channel between a TLS connection object and its TCP socket.
#pragma once

#include <openssl/ssl.h>

#include "core/result.h"

namespace quorl::tls {

// Lets the connection read and write the socket `fd` (which stays the caller's: it is not closed
// with the connection). Sends use MSG_NOSIGNAL, so that a connection the peer has reset is an
// error, not SIGPIPE. On a non-blocking socket a read or write that would block asks the
// connection to retry (SSL_ERROR_WANT_READ / SSL_ERROR_WANT_WRITE).
Status attach_socket(SSL* ssl, int fd);

}  // namespace quorl::tls

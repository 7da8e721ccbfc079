/*
 * Implements the blocking client: OpenSSL reads and writes the socket descriptor directly, so each
 * SSL call blocks until it finishes or hits the socket's time-out. Every operation clears the
 * error queue and errno before its SSL call, so that failure_text describes only that call. Each
 * failure becomes one text, and the verifier's refusal takes precedence over OpenSSL's own
 * message.
 */
#include "platform/tls/blocking_tls.h"

#include <cerrno>
#include <system_error>

#include <openssl/err.h>

#include "platform/crypto/openssl_error.h"
#include "platform/tls/socket_bio.h"

namespace quorl::tls {

Result<BlockingTlsClient> BlockingTlsClient::start(ClientConfigRef config, UniqueFd socket, const ServerName& name) {
    auto ssl = new_client_ssl(*config, name);
    if (!ssl) return std::move(ssl).take_error();
    if (auto attached = attach_socket(ssl->get(), socket.get()); !attached) return std::move(attached).take_error();
    return BlockingTlsClient(std::move(config), std::move(socket), std::move(*ssl));
}

// The refusal is checked first because a refused certificate fails the handshake with the generic
// application-verification error, which would hide the verifier's reason.
std::string BlockingTlsClient::failure_text(int ret, int saved_errno) const {
    if (auto refused = refusal()) {
        ossl::clear_errors();
        return *refused;
    }
    switch (SSL_get_error(ssl_.get(), ret)) {
        case SSL_ERROR_ZERO_RETURN:
            ossl::clear_errors();
            return "connection closed by the server";
        // On this blocking connection a want-read or want-write is taken to mean that the socket's
        // receive or send time-out ran out.
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            ossl::clear_errors();
            return "operation timed out";
        case SSL_ERROR_SYSCALL:
            // Nothing queued means the socket itself failed: errno's text when errno was set,
            // otherwise "connection closed".
            if (ERR_peek_error() == 0) return saved_errno != 0 ? std::system_category().message(saved_errno) : "connection closed";
            return ossl::take_error_text("TLS failure");
        default:
            return ossl::take_error_text("TLS failure");
    }
}

Status BlockingTlsClient::handshake() {
    ossl::clear_errors();
    errno = 0;
    const int ret = SSL_do_handshake(ssl_.get());
    if (ret == 1) return {};
    return fail(failure_text(ret, errno));
}

Status BlockingTlsClient::write_all(ByteView data) {
    // The handshake is run only while it is unfinished, so later writes go straight to
    // SSL_write_ex; a handshake failure is returned with its own text.
    if (!SSL_is_init_finished(ssl_.get())) {
        if (auto st = handshake(); !st) return st;
    }
    std::size_t done = 0;
    while (done < data.size()) {
        ossl::clear_errors();
        errno = 0;
        std::size_t written = 0;
        const int ret = SSL_write_ex(ssl_.get(), data.data() + done, data.size() - done, &written);
        if (ret != 1) return fail(failure_text(ret, errno));
        done += written;
    }
    return {};
}

Result<std::size_t> BlockingTlsClient::read_some(std::span<std::uint8_t> buffer) {
    ossl::clear_errors();
    errno = 0;
    std::size_t got = 0;
    const int ret = SSL_read_ex(ssl_.get(), buffer.data(), buffer.size(), &got);
    if (ret == 1) return got;
    // A closing alert is the normal end and returns 0 bytes with success, unlike a connection cut
    // without one, which fails.
    if (SSL_get_error(ssl_.get(), ret) == SSL_ERROR_ZERO_RETURN) {
        ossl::clear_errors();
        return std::size_t{0};
    }
    return fail(failure_text(ret, errno));
}

}  // namespace quorl::tls

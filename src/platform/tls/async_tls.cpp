/*
 * Implements the coroutine stream by letting OpenSSL do its own non-blocking socket I/O and
 * suspending only on socket readiness. Both factories attach the connection object to the socket
 * through attach(): the client one after building a connect-state object, the server one by
 * switching the caller's object to accept state. handshake, write_all and send_close_notify all go
 * through drive(), which retries one SSL call until it returns 1. read_some has its own loop
 * because it must return partial data instead of waiting. error_of turns every failure into the
 * codes described in the header.
 */
#include "platform/tls/async_tls.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>

#include <openssl/err.h>

#include "platform/crypto/openssl_error.h"
#include "platform/tls/socket_bio.h"

namespace quorl::tls {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// OpenSSL's own receive buffer: with read-ahead, one recv() takes up to this much ciphertext
// (several records; much more only makes OpenSSL move the rest to the front for every record).
constexpr std::size_t read_ahead_bytes = 64 * 1024;

// The error of a failed SSL call, in the words of Boost.Asio's ssl::stream.
error_code error_of(int ssl_error, int saved_errno) {
    // A clean closing alert from the peer becomes eof, and the queue is emptied so the next call
    // starts fresh.
    if (ssl_error == SSL_ERROR_ZERO_RETURN) {
        ossl::clear_errors();
        return asio::error::eof;
    }
    // The newest queued error decides the code, so it is read before the queue is cleared below.
    const unsigned long queued = ERR_peek_last_error();
    // With nothing queued, SYSCALL is a socket-level failure: errno when it was set, otherwise the
    // peer closed TCP without close_notify.
    if (ssl_error == SSL_ERROR_SYSCALL && queued == 0) {
        ossl::clear_errors();
        if (saved_errno != 0) return error_code(saved_errno, boost::system::system_category());
        return asio::ssl::error::stream_truncated;
    }
    ossl::clear_errors();
    // A cut connection can also arrive as a queued error with this reason; it is mapped the same
    // way as the bare SYSCALL case.
    if (ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return asio::ssl::error::stream_truncated;
    // A failure with nothing queued and no socket meaning has no better code than fault.
    if (queued == 0) return asio::error::fault;
    // Otherwise the packed OpenSSL error code is carried in Asio's ssl category.
    return error_code(static_cast<int>(queued), asio::error::get_ssl_category());
}

// Readies `ssl` to read and write the socket itself, reading ahead.
Status attach(SSL* ssl, asio::ip::tcp::socket& socket) {
    error_code ec;
    // OpenSSL reads and writes the descriptor directly, so the socket must not block; OpenSSL then
    // reports WANT_READ or WANT_WRITE instead of stalling the thread.
    socket.non_blocking(true, ec);
    if (ec) return fail(ec.message());
    if (auto attached = attach_socket(ssl, socket.native_handle()); !attached) return attached;
    // Read-ahead lets one recv pull several records into OpenSSL's buffer, so read_some can drain
    // them without waiting on the socket again.
    SSL_set_read_ahead(ssl, 1);
    SSL_set_default_read_buffer_len(ssl, read_ahead_bytes);
    return {};
}

}  // namespace

Result<AsyncTlsStream> AsyncTlsStream::start(ClientConfigRef config, asio::ip::tcp::socket socket,
                                             const ServerName& name) {
    auto ssl = new_client_ssl(*config, name);
    if (!ssl) return std::move(ssl).take_error();
    // On failure, the connection object and the socket are freed as this function's copies go out
    // of scope.
    if (auto attached = attach(ssl->get(), socket); !attached) return std::move(attached).take_error();
    return AsyncTlsStream(std::move(config), std::move(socket), std::move(*ssl));
}

Result<AsyncTlsStream> AsyncTlsStream::accept(ossl::SslPtr ssl, asio::ip::tcp::socket socket) {
    if (auto attached = attach(ssl.get(), socket); !attached) return std::move(attached).take_error();
    // The caller's object may come from any server context, so accept state is set here; config_
    // stays null because no client configuration is involved.
    SSL_set_accept_state(ssl.get());
    return AsyncTlsStream(nullptr, std::move(socket), std::move(ssl));
}

// Each round clears the error queue and errno so that SSL_get_error and error_of see only this
// call's failure. WANT_READ or WANT_WRITE suspends the coroutine until the socket is ready in that
// direction, and then the same step runs again. A client-hello pause is passed out as
// handshake_paused, and any other failure ends the loop through error_of. Cancelling or closing
// the socket ends the wait with the socket's error, which is returned unchanged.
template <class Step>
asio::awaitable<error_code> AsyncTlsStream::drive(Step step) {
    while (true) {
        ossl::clear_errors();
        errno = 0;
        const int ret = step();
        if (ret == 1) co_return error_code();
        // errno is saved at once, because SSL_get_error and later calls may change it.
        const int saved_errno = errno;
        const int ssl_error = SSL_get_error(ssl_.get(), ret);
        if (ssl_error == SSL_ERROR_WANT_CLIENT_HELLO_CB) co_return handshake_paused;
        if (ssl_error != SSL_ERROR_WANT_READ && ssl_error != SSL_ERROR_WANT_WRITE)
            co_return error_of(ssl_error, saved_errno);
        error_code ec;
        co_await socket_.async_wait(ssl_error == SSL_ERROR_WANT_READ ? asio::ip::tcp::socket::wait_read
                                                                     : asio::ip::tcp::socket::wait_write,
                                    asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return ec;
    }
}

asio::awaitable<error_code> AsyncTlsStream::handshake() {
    co_return co_await drive([this] { return SSL_do_handshake(ssl_.get()); });
}

// Loops on the count written instead of relying on one call to send everything; an empty view
// returns success without calling OpenSSL.
asio::awaitable<error_code> AsyncTlsStream::write_all(ByteView data) {
    std::size_t done = 0;
    while (done < data.size()) {
        std::size_t written = 0;
        // The lambda reads done and writes written by reference. drive may call it again after
        // each wait, and only the count from the final successful call is added.
        const error_code ec = co_await drive([&] {
            return SSL_write_ex(ssl_.get(), data.data() + done, data.size() - done, &written);
        });
        if (ec) co_return ec;
        done += written;
    }
    co_return error_code();
}

// A negative return goes to SSL_get_error inside drive, so an alert write that would block waits
// for the socket and is retried.
asio::awaitable<error_code> AsyncTlsStream::send_close_notify() {
    // 0: ours is sent and the peer's has not come yet, which is all this asks for.
    co_return co_await drive([this] { return SSL_shutdown(ssl_.get()) >= 0 ? 1 : -1; });
}

asio::awaitable<AsyncTlsStream::ReadResult> AsyncTlsStream::read_some(std::span<std::uint8_t> buffer) {
    // An error found after bytes were already returned is handed out now with 0 bytes, and
    // deferred_ is cleared.
    if (deferred_) co_return ReadResult{std::exchange(deferred_, error_code()), 0};
    std::size_t got = 0;
    // Reads until the buffer is full or OpenSSL would block; an empty buffer returns 0 bytes with
    // no error without calling OpenSSL.
    while (got < buffer.size()) {
        ossl::clear_errors();
        errno = 0;
        std::size_t n = 0;
        const int ret = SSL_read_ex(ssl_.get(), buffer.data() + got, buffer.size() - got, &n);
        if (ret == 1) {
            got += n;
            continue;
        }
        const int saved_errno = errno;
        const int ssl_error = SSL_get_error(ssl_.get(), ret);
        if (ssl_error == SSL_ERROR_WANT_READ || ssl_error == SSL_ERROR_WANT_WRITE) {
            if (got > 0) break;  // hand out what is there before waiting
            error_code ec;
            // Only reached with nothing read yet, so this is the only place a read waits. A read
            // can also need a write, so the wait direction follows the error.
            co_await socket_.async_wait(ssl_error == SSL_ERROR_WANT_READ ? asio::ip::tcp::socket::wait_read
                                                                         : asio::ip::tcp::socket::wait_write,
                                        asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return ReadResult{ec, 0};
            continue;
        }
        const error_code ec = error_of(ssl_error, saved_errno);
        if (got == 0) co_return ReadResult{ec, 0};
        // Bytes are already in the buffer, so the error is kept for the next call and the bytes
        // are returned without it. For example, 300 bytes followed by close_notify give 300 now
        // and eof with 0 on the next call.
        deferred_ = ec;
        break;
    }
    co_return ReadResult{error_code(), got};
}

}  // namespace quorl::tls

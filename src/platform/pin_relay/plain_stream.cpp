/*
 * Gives a plain TCP socket the same read_some, write_all and send_close_notify shapes as the TLS
 * stream, so the relay's copy loop treats both alike. Reads and writes call recv and send directly
 * on the non-blocking descriptor and wait for readiness only when a call would block. read_some
 * fills as much of the buffer as is ready. An error met after some bytes were read is kept in
 * deferred_ and returned by the next call.
 */
#include "platform/pin_relay/plain_stream.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>

#include <sys/socket.h>

namespace quorl::pin_relay {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK; }

error_code system_error(int e) { return error_code(e, boost::system::system_category()); }

// Prepares the socket for the calls below: they must never block the runtime's thread.
error_code make_non_blocking(tcp::socket& socket) {
    error_code ec;
    // The switch is made only when needed; if it fails, each caller returns that error before any
    // recv or send.
    if (!socket.non_blocking()) socket.non_blocking(true, ec);
    return ec;
}

}  // namespace

asio::awaitable<tls::AsyncTlsStream::ReadResult> PlainStream::read_some(std::span<std::uint8_t> buffer) {
    // A kept error is returned once, with zero bytes, and cleared by the exchange.
    if (deferred_) co_return tls::AsyncTlsStream::ReadResult{std::exchange(deferred_, error_code()), 0};
    if (const error_code ec = make_non_blocking(socket_)) co_return tls::AsyncTlsStream::ReadResult{ec, 0};
    std::size_t got = 0;
    // Reading goes on until the buffer is full or nothing more is ready: with 64 KiB of room and
    // 10 KiB waiting, recv gives 10 KiB, then EAGAIN breaks out and 10 KiB is returned.
    while (got < buffer.size()) {
        const ssize_t n = ::recv(socket_.native_handle(), buffer.data() + got, buffer.size() - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        const int e = n == 0 ? 0 : errno;
        if (e == EINTR) continue;
        // What was read is handed out first: the end comes again on the next call, an error
        // (which the system reports once) is kept for it.
        if (got > 0) {
            if (e != 0 && !would_block(e)) deferred_ = system_error(e);
            break;
        }
        // Only reached with nothing read yet: the peer's end becomes eof, a real error is
        // returned, and would-block waits for readability and tries again.
        if (n == 0) co_return tls::AsyncTlsStream::ReadResult{asio::error::eof, 0};
        if (!would_block(e)) co_return tls::AsyncTlsStream::ReadResult{system_error(e), 0};
        error_code ec;
        co_await socket_.async_wait(tcp::socket::wait_read, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return tls::AsyncTlsStream::ReadResult{ec, 0};
    }
    co_return tls::AsyncTlsStream::ReadResult{error_code(), got};
}

asio::awaitable<error_code> PlainStream::write_all(ByteView data) {
    if (const error_code ec = make_non_blocking(socket_)) co_return ec;
    std::size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error code instead of raising
        // SIGPIPE; partial sends just advance done.
        const ssize_t n = ::send(socket_.native_handle(), data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        const int e = errno;
        if (e == EINTR) continue;
        if (!would_block(e)) co_return system_error(e);
        error_code ec;
        co_await socket_.async_wait(tcp::socket::wait_write, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return ec;
    }
    co_return error_code();
}

asio::awaitable<error_code> PlainStream::send_close_notify() {
    error_code ec;
    // With no TLS, passing the end on is a TCP half-close: the peer reads end of stream while this
    // side can still read.
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    co_return ec;
}

}  // namespace quorl::pin_relay

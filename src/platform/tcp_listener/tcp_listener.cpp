/*
 * Wraps POSIX sockets as a blocking IPv4 listener and the streams it accepts. bind creates, binds
 * and listens on a socket, then reads back the port actually bound; accept yields TcpStream
 * objects that own their descriptors. Streams read after a poll-bounded wait and write until every
 * byte is sent. Interrupted system calls are retried, and failures come back as the system's error
 * text.
 */
#include "platform/tcp_listener/tcp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace quorl::net {
namespace {

timeval to_timeval(std::chrono::milliseconds ms) {
    timeval tv{};
    // For example, 1500 ms gives 1 s and 500000 µs. A zero timeval sets no time-out at all for
    // SO_RCVTIMEO and SO_SNDTIMEO.
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    return tv;
}

}  // namespace

std::optional<IpAddress> TcpStream::peer() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // This fails for a socket that has no connected peer.
    if (getpeername(sock_.get(), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return std::nullopt;
    IpAddress a;
    if (ss.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&ss);
        a.family = IpAddress::Family::v4;
        // The bytes are copied in network order, as the socket address stores them.
        std::memcpy(a.bytes.data(), &in->sin_addr, 4);
        return a;
    }
    if (ss.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&ss);
        a.family = IpAddress::Family::v6;
        std::memcpy(a.bytes.data(), &in6->sin6_addr, 16);
        return a;
    }
    return std::nullopt;
}

Status TcpStream::set_timeouts(std::chrono::milliseconds receive, std::chrono::milliseconds send) {
    timeval r = to_timeval(receive), s = to_timeval(send);
    if (setsockopt(sock_.get(), SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) != 0 ||
        setsockopt(sock_.get(), SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s) != 0)
        return fail(std::system_category().message(errno));
    return {};
}

ReadResult TcpStream::read_some(char* buf, std::size_t len, std::chrono::milliseconds timeout) {
    // A non-positive time-out reports timed_out without checking for data, even when bytes are
    // waiting.
    if (timeout.count() <= 0) return {ReadStatus::timed_out};
    pollfd p{sock_.get(), POLLIN, 0};
    int r;
    do {
        // The wait is capped at 2^30 ms so it fits poll's int argument. After EINTR, poll starts
        // again with the full time-out.
        r = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(timeout.count(), 1 << 30)));
    } while (r < 0 && errno == EINTR);
    if (r < 0) return {ReadStatus::error};
    if (r == 0) return {ReadStatus::timed_out};
    ssize_t n;
    do {
        n = ::recv(sock_.get(), buf, len, 0);
    } while (n < 0 && errno == EINTR);
    // With a receive time-out set, EAGAIN or EWOULDBLOCK means it expired, so this is reported as
    // timed_out rather than error.
    if (n < 0) return {errno == EAGAIN || errno == EWOULDBLOCK ? ReadStatus::timed_out : ReadStatus::error};
    // Zero bytes from recv mean the peer closed its side; a len of zero also makes recv return 0,
    // which is likewise reported as end.
    if (n == 0) return {ReadStatus::end};
    return {ReadStatus::data, static_cast<std::size_t>(n)};
}

Status TcpStream::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // With MSG_NOSIGNAL, a closed peer gives an EPIPE error instead of a SIGPIPE signal.
        ssize_t n = ::send(sock_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::system_category().message(errno));
        }
        // A partial send advances the view and the loop sends the rest; empty input returns
        // success without any send.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<TcpListener> TcpListener::bind(const std::string& ipv4, std::uint16_t port, int backlog) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr) != 1) return fail("invalid IPv4 address " + ipv4);
    UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.get() < 0) return fail(std::system_category().message(errno));
    // As on Windows: a port in TIME_WAIT may be bound again, a listening one may not.
    int one = 1;
    // Its result is not checked; a failure here only loses the reuse.
    setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return fail(std::system_category().message(errno));
    if (::listen(s.get(), backlog) != 0) return fail(std::system_category().message(errno));
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    // With port 0 the system chose the port, so it is read back here and port() gives the real
    // number.
    if (getsockname(s.get(), reinterpret_cast<sockaddr*>(&bound), &len) != 0) return fail(std::system_category().message(errno));
    // On any earlier return, UniqueFd closes the socket; here it moves into the listener.
    return TcpListener(std::move(s), ntohs(bound.sin_port));
}

Result<TcpStream> TcpListener::accept() {
    int fd;
    do {
        // The peer address is not fetched here, since TcpStream::peer reads it later; SOCK_CLOEXEC
        // keeps the descriptor out of programs started with exec.
        fd = ::accept4(sock_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(std::system_category().message(errno));
    return TcpStream(UniqueFd(fd));
}

// The result is ignored, and the descriptor stays open until the listener is destroyed.
void TcpListener::shut_down() { ::shutdown(sock_.get(), SHUT_RDWR); }

}  // namespace quorl::net

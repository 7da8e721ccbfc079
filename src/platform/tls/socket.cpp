/*
 * Opens blocking TCP connections and sets socket time-outs. resolve_first copies the resolver's
 * first stream address into a SocketAddress. connect_with_timeout starts a non-blocking connect,
 * puts the socket back into blocking mode and then waits with poll for at most the limit.
 * tcp_connect chains the two. Every failure comes back as the system's error text, not as a code.
 */
#include "platform/tls/socket.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

namespace quorl::tls {

Result<std::optional<SocketAddress>> resolve_first(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    // EAI_SYSTEM means the real cause is in errno, so the text is taken from errno; other codes
    // have their own gai_strerror text.
    if (rc != 0) return fail(rc == EAI_SYSTEM ? std::system_category().message(errno) : ::gai_strerror(rc));
    std::optional<SocketAddress> first;
    // Only the first entry is used. An address longer than sockaddr_storage would overflow the
    // copy, so it counts as no address. The list is freed either way.
    if (list && list->ai_addrlen <= sizeof(sockaddr_storage)) {
        first.emplace();
        std::memcpy(&first->storage, list->ai_addr, list->ai_addrlen);
        first->length = list->ai_addrlen;
    }
    ::freeaddrinfo(list);
    return first;
}

Result<UniqueFd> connect_with_timeout(const SocketAddress& address, std::chrono::milliseconds limit) {
    // SOCK_NONBLOCK lets connect return at once with EINPROGRESS, so the wait can be bounded by
    // poll instead of the system's own connect time-out.
    UniqueFd fd(::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return fail(std::system_category().message(errno));
    int rc;
    do rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length);
    while (rc != 0 && errno == EINTR);
    const bool pending = rc != 0 && errno == EINPROGRESS;
    if (rc != 0 && !pending) return fail(std::system_category().message(errno));
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // Blocking mode is restored before the wait, so the caller gets a blocking socket whether
    // connect finished at once or is still pending.
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(std::system_category().message(errno));
    if (pending) {
        // The deadline is fixed once, so a poll restarted after EINTR does not extend the limit.
        // With a 5000 ms limit and an interruption after 1200 ms, the next poll waits about 3800
        // ms.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return fail(std::system_category().message(ETIMEDOUT));
            pollfd p{fd.get(), POLLOUT, 0};
            const int n = ::poll(&p, 1, static_cast<int>(left.count()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(std::system_category().message(errno));
            if (n == 0) return fail(std::system_category().message(ETIMEDOUT));
            break;
        }
        // POLLOUT only says the connect attempt ended. SO_ERROR tells whether it succeeded; a
        // refused port yields ECONNREFUSED, and so the text "Connection refused".
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return fail(std::system_category().message(errno));
        if (err != 0) return fail(std::system_category().message(err));
    }
    return fd;
}

Result<UniqueFd> tcp_connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit) {
    auto address = resolve_first(host, port);
    if (!address) return std::move(address).take_error();
    if (!*address) return fail("address not found");
    return connect_with_timeout(**address, limit);
}

namespace {

Status set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
    timeval tv{};
    // The milliseconds are split into seconds and microseconds: 1500 ms gives tv_sec 1 and tv_usec
    // 500000. Zero gives an all-zero timeval, which the socket takes as no time-out.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return fail(std::system_category().message(errno));
    return {};
}

}  // namespace

Status set_receive_timeout(int fd, std::chrono::milliseconds timeout) { return set_timeout(fd, SO_RCVTIMEO, timeout); }
Status set_send_timeout(int fd, std::chrono::milliseconds timeout) { return set_timeout(fd, SO_SNDTIMEO, timeout); }

}  // namespace quorl::tls

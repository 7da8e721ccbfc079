// Blocking TCP sockets: name resolution, connect with a time limit, receive and send time-outs.
// Error texts are the system's descriptions (for example "Connection refused").
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <sys/socket.h>

#include "core/result.h"
#include "core/unique_fd.h"

namespace quorl::tls {

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
};

// The first address the system resolver gives for host and port (stream sockets), nothing when
// it answers without any address, or the resolver's error text.
Result<std::optional<SocketAddress>> resolve_first(const std::string& host, std::uint16_t port);

// A stream socket of the address's family, connected within `limit`, in blocking mode.
Result<UniqueFd> connect_with_timeout(const SocketAddress& address, std::chrono::milliseconds limit);

// resolve_first and connect_with_timeout in one ("address not found" when nothing resolves).
Result<UniqueFd> tcp_connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit);

// Time-outs of blocking receives and sends on the socket (zero: wait for ever).
Status set_receive_timeout(int fd, std::chrono::milliseconds timeout);
Status set_send_timeout(int fd, std::chrono::milliseconds timeout);

}  // namespace quorl::tls

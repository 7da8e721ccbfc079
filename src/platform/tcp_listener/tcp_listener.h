// Blocking TCP listening sockets and the streams they accept, with time-outs on every read and
// write. Errors are values: the text is the system's description of the failure.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/unique_fd.h"

namespace quorl::net {

struct IpAddress {
    enum class Family { v4, v6 } family = Family::v4;
    std::array<std::uint8_t, 16> bytes{};  // v4 uses the first 4
};

enum class ReadStatus { data, end, timed_out, error };

struct ReadResult {
    ReadStatus status;
    std::size_t size = 0;  // bytes read when status is data
};

class TcpStream {
public:
    explicit TcpStream(UniqueFd s) : sock_(std::move(s)) {}

    // The address of the peer; none when it cannot be read.
    std::optional<IpAddress> peer() const;

    // Sets the system's receive and send time-outs (SO_RCVTIMEO, SO_SNDTIMEO).
    Status set_timeouts(std::chrono::milliseconds receive, std::chrono::milliseconds send);

    // Reads what is there, waiting at most `timeout` for the first byte (0 or less: not at all).
    ReadResult read_some(char* buf, std::size_t len, std::chrono::milliseconds timeout);

    // Writes every byte (each write bounded by the send time-out).
    Status write_all(std::string_view bytes);

private:
    UniqueFd sock_;
};

class TcpListener {
public:
    // Binds `ipv4` (dotted text) and `port` (0: any free port) and listens with `backlog`.
    static Result<TcpListener> bind(const std::string& ipv4, std::uint16_t port, int backlog);

    std::uint16_t port() const { return port_; }

    // Waits for the next connection.
    Result<TcpStream> accept();

    // Makes a waiting or later accept fail at once (for an owner that stops serving).
    void shut_down();

private:
    TcpListener(UniqueFd s, std::uint16_t port) : sock_(std::move(s)), port_(port) {}
    UniqueFd sock_;
    std::uint16_t port_ = 0;
};

}  // namespace quorl::net

// The listening socket of one of the program's loopback servers, and the loop that accepts on it.
// A refused accept (out of descriptors or memory for now) does not end the server: it accepts
// again after a pause, as its clients may still need to connect.
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "core/result.h"

namespace quorl::runtime {

// The pause before accepting again after the system refused an accept for want of descriptors or
// memory, or because a connection broke off before it was accepted.
inline constexpr std::chrono::milliseconds accept_retry_pause{100};

class LoopbackAcceptor {
public:
    // `ex`: the strand the accept loop runs on.
    explicit LoopbackAcceptor(const boost::asio::any_io_executor& ex) : socket_(ex) {}

    LoopbackAcceptor(const LoopbackAcceptor&) = delete;
    LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

    // Binds 127.0.0.1 on a port the system chooses and listens (backlog 128): the port, or the
    // system's text.
    Result<std::uint16_t> listen();

    // Ends listening without closing the descriptor, which stays valid until this object goes:
    // a waiting accept fails at once and new connections are refused.
    void stop();

    // Accepts until the listener stops or fails for good, and hands each connection, on a strand
    // of its own, to `accepted`. A temporary failure is counted and accepting resumes after
    // accept_retry_pause, unless `closed()` says the server is closing. Stops the listener when it
    // returns, so that one that no longer accepts refuses rather than queues. The acceptor must
    // outlive the loop.
    boost::asio::awaitable<void> accept_each(std::function<bool()> closed,
                                             std::function<void(boost::asio::ip::tcp::socket)> accepted);

    // How many accepts the system has refused so far.
    std::uint64_t refused_accepts() const { return refused_accepts_.load(); }

    boost::asio::any_io_executor get_executor() { return socket_.get_executor(); }

private:
    boost::asio::ip::tcp::acceptor socket_;
    std::atomic<std::uint64_t> refused_accepts_{0};
};

}  // namespace quorl::runtime

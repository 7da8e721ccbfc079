// Runs probe_peer.py (a TLS server on loopback with a chosen behaviour) for tests; the process
// is stopped with the object.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace quorl::pin::testing {

struct PeerOptions {
    std::string cert;  // PEM file
    std::string key;   // PEM file
    std::string mode = "api";
    std::string bind = "127.0.0.1";
    std::string record;  // file for the first request's head, or empty
    int delay_ms = 0;    // pause before replying
};

class ProbePeer {
public:
    // Starts the peer and waits (at most 10 seconds) for its port; null when it did not start.
    static std::unique_ptr<ProbePeer> start(const PeerOptions& options);
    ~ProbePeer();

    std::uint16_t port() const { return port_; }

private:
    ProbePeer(pid_t pid, std::uint16_t port) : pid_(pid), port_(port) {}
    pid_t pid_;
    std::uint16_t port_;
};

// A loopback port on which nothing listens (bound once, then released).
std::uint16_t closed_port();

}  // namespace quorl::pin::testing

/*
 * Starts the Python TLS test peer as a child process whose stdout is a pipe and learns its port
 * from the first line it prints. Destroying the ProbePeer kills and reaps the child. closed_port
 * finds a loopback port with no listener.
 */
#include "connect/pin/tests/probe_peer.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorl::pin::testing {

std::unique_ptr<ProbePeer> ProbePeer::start(const PeerOptions& o) {
    const std::string script = std::string(QUORL_SOURCE_DIR) + "/src/connect/pin/tests/probe_peer.py";
    std::vector<std::string> args = {"python3", script, "--cert", o.cert, "--key", o.key, "--mode", o.mode,
                                     "--bind", o.bind, "--delay-ms", std::to_string(o.delay_ms)};
    if (!o.record.empty()) {
        args.push_back("--record");
        args.push_back(o.record);
    }
    int out[2];
    if (::pipe(out) != 0) return nullptr;
    pid_t pid = ::fork();
    if (pid < 0) return nullptr;
    // In the child, stdout becomes the pipe's write end and both original ends are closed. argv
    // points into the child's copy of args, which stays alive until execvp replaces the process.
    // 127 is the exit status when python3 cannot be run.
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp("python3", argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent closed its write end above, so read returns 0 once the child exits or closes
    // stdout, which ends the loop before the deadline.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        // Polling in 100 ms steps lets the loop recheck the 10-second deadline even when the peer
        // prints nothing.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[64];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // The first line must start with "PORT ". Otherwise the child is killed and reaped, so no
    // process outlives the failed start.
    if (line.rfind("PORT ", 0) != 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return nullptr;
    }
    return std::unique_ptr<ProbePeer>(new ProbePeer(pid, static_cast<std::uint16_t>(std::stoi(line.substr(5)))));
}

ProbePeer::~ProbePeer() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

// Binding to port 0 lets the kernel pick a free loopback port, and closing the socket without
// listening leaves that port refusing connections. Returns 0 if binding or reading the address
// fails.
std::uint16_t closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

}  // namespace quorl::pin::testing

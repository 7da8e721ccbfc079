/*
 * Runs the Python update server fixture as a child process. start passes it the certificate, key,
 * root and behaviour flags, reads the listening port from its first output line and wraps pid,
 * stdin pipe, port and log path. The destructor closes stdin, sends SIGTERM and reaps the child.
 * Request heads are read back later by splitting the log file.
 */
#include "connect/update/testing/update_server.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "connect/pin/der.h"
#include "test_support/file_text.h"
#include "test_support/piped_child.h"
#include "test_support/temp_dir.h"

namespace quorl::update::testing {

namespace fs = std::filesystem;

fs::path fixture(const std::string& name) { return fs::path(QUORL_UPDATE_FIXTURES) / name; }

// The pin is computed from the DER bytes of the certificate just generated, so it always matches
// the key that pki created.
LocalServerCert::LocalServerCert()
    : files(pki.self_signed("server", tls::testing::KeyKind::ec,
                            tls::testing::server_spec("127.0.0.1", {"IP:127.0.0.1", "DNS:localhost"}))),
      pin(*pin::pin_of_cert(pki.der(files.cert))) {}

Result<std::unique_ptr<UpdateServer>> UpdateServer::start(const ServerOptions& options) {
    // Each start gets a fresh directory, so the log holds only this server's requests.
    const fs::path log = test_support::fresh_dir("quorl-update-server") / "requests.log";
    std::vector<std::string> args = {"python3",  fixture("update_server.py").string(), "--cert", options.cert,
                                     "--key",    options.key, "--root", options.root.string(),
                                     "--log",    log.string()};
    if (options.chunked) args.push_back("--chunked");
    if (options.no_close_notify) args.push_back("--no-close-notify");
    if (options.stall_tls) args.push_back("--stall-tls");
    auto child = test_support::spawn_piped(std::move(args));
    if (!child) return fail("cannot start python3");
    // The first line is the port; the server prints it once it listens.
    std::string line;
    // Reads one byte at a time up to the newline or the end of output; a line without a leading
    // number makes std::stoi throw.
    char c;
    while (::read(child->stdout_fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(child->stdout_fd);
    int port = 0;
    try {
        port = std::stoi(line);
    } catch (...) {
        ::kill(child->pid, SIGTERM);
        ::waitpid(child->pid, nullptr, 0);
        ::close(child->stdin_fd);
        return fail("the update server did not start");
    }
    return std::unique_ptr<UpdateServer>(
        new UpdateServer(child->pid, child->stdin_fd, static_cast<std::uint16_t>(port), log));
}

UpdateServer::~UpdateServer() {
    ::close(stdin_fd_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

std::string UpdateServer::url() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> UpdateServer::requests() const {
    const std::string all = test_support::read_text(log_);
    std::vector<std::string> heads;
    std::size_t pos = 0;
    while (true) {
        // Each head ends at CR LF CR LF, which is cut off: a log holding "GET /x HTTP/1.1\r\nHost:
        // a\r\n\r\n" yields "GET /x HTTP/1.1\r\nHost: a".
        const auto end = all.find("\r\n\r\n", pos);
        if (end == std::string::npos) break;
        heads.push_back(all.substr(pos, end - pos));
        pos = end + 4;
    }
    return heads;
}

std::vector<std::string> UpdateServer::paths() const {
    std::vector<std::string> out;
    for (const auto& head : requests()) {
        // The path lies between the first and second spaces of the request line: "GET /r3
        // HTTP/1.1" gives "/r3".
        const auto a = head.find(' ');
        const auto b = head.find(' ', a + 1);
        out.push_back(head.substr(a + 1, b - a - 1));
    }
    return out;
}

}  // namespace quorl::update::testing

/*
 * Runs openssl s_server as a child process for tests. start builds its arguments and spawns it
 * with standard input from /dev/null and both output streams in the log file. It then polls that
 * log until the listening line shows the port. The log is also the error text when startup fails.
 * stop sends SIGTERM, waits about two seconds and then sends SIGKILL, so the destructor always
 * reaps the child.
 */
#include "platform/tls/testing/openssl_server.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support/file_text.h"

extern char** environ;

namespace quorl::tls::testing {
namespace {

using namespace std::chrono_literals;

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    // 200 checks 10 ms apart give the process about two seconds to end before SIGKILL.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

Result<std::unique_ptr<OpensslServer>> OpensslServer::start(const ServerOptions& options, const std::string& log_path) {
    // Port 0 lets the system pick a free port, which is then read back from the log.
    std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", options.cert,
                                     "-key", options.key, "-www"};
    if (!options.chain.empty()) args.insert(args.end(), {"-cert_chain", options.chain});
    args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
    std::vector<char*> argv;
    // argv points into the strings held by args, so args must stay unchanged until posix_spawnp
    // has run.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The log file is opened on descriptor 1 first, so duplicating 1 onto 2 sends standard error
    // into the same file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail("cannot start openssl s_server");

    // s_server prints "ACCEPT 127.0.0.1:<port>" once it listens.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string log = test_support::read_text(log_path);
        const auto at = log.find("ACCEPT 127.0.0.1:");
        // The end of the line is awaited so that a half-written line is not read as a shorter
        // port.
        const auto eol = at == std::string::npos ? at : log.find('\n', at);
        if (eol != std::string::npos) {
            const int port = std::stoi(log.substr(at + 17, eol - at - 17));
            return std::unique_ptr<OpensslServer>(new OpensslServer(pid, static_cast<std::uint16_t>(port)));
        }
        // A server that already ended will never listen, so its log is returned at once instead of
        // waiting out the 10 seconds.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return fail("openssl s_server ended: " + log);
        std::this_thread::sleep_for(20ms);
    }
    stop(pid);
    return fail("openssl s_server did not start listening: " + test_support::read_text(log_path));
}

OpensslServer::~OpensslServer() { stop(pid_); }

}  // namespace quorl::tls::testing

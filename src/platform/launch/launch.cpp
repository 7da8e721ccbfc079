#include "platform/launch/launch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/launch/own_environment.h"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

extern char** environ;

namespace quorl::launch {
namespace {

// The mask the process started with, for the programs it starts; -1 while it is unchanged.
std::atomic<int> user_umask{-1};

// Only async-signal-safe calls between fork and exec: this process has other threads.
[[noreturn]] void report_and_exit(int fd, int err) {
    (void)!::write(fd, &err, sizeof err);
    ::_exit(127);
}

std::string system_text(int err) { return std::system_category().message(err); }

// This process's environment as it was given (what it set for itself taken back), with the
// overrides put in place of their namesakes.
std::vector<std::string> environment_with(const EnvOverrides& overrides) {
    // The last word on each name: the caller's override, else the value this process was given.
    std::vector<std::pair<std::string, std::optional<std::string>>> changes = variables_as_given();
    for (const auto& o : overrides) {
        std::erase_if(changes, [&](const auto& c) { return c.first == o.first; });
        changes.emplace_back(o.first, o.second);
    }
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const bool changed = std::ranges::any_of(changes, [&](const auto& c) {
            const std::string& name = c.first;
            return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
        });
        if (!changed) out.emplace_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value) out.push_back(name + "=" + *value);
    return out;
}

// Starts the program; `ready_wr`, when not -1, becomes its descriptor ready_line_fd.
Status start(const std::filesystem::path& program, const std::vector<std::string>& args, const EnvOverrides& env,
             int ready_wr) {
    // Everything the children need is prepared before forking.
    const std::string path = program.string();
    const int child_umask = user_umask.load();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_text = environment_with(env);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(system_text(errno));
    const int rd = pipe_fds[0];
    int wr = pipe_fds[1];

    const pid_t child = ::fork();
    if (child < 0) {
        const int err = errno;
        ::close(rd);
        ::close(wr);
        return fail(system_text(err));
    }
    if (child == 0) {
        // Intermediate child: a new session, then the program in a grandchild so that this
        // child can end at once and the program is adopted by init.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) report_and_exit(wr, errno);
        if (grandchild > 0) ::_exit(0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // What the program creates is its own business, under the user's own mask.
        if (child_umask >= 0) ::umask(static_cast<mode_t>(child_umask));
        // No descriptor of ours leaks into the program (the error pipe closes on exec too).
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        if (ready_wr >= 0) {
            if (ready_wr == ready_line_fd) {
                if (::fcntl(ready_wr, F_SETFD, 0) != 0) report_and_exit(wr, errno);
            } else {
                // The error pipe may sit on the number the program expects: move it first.
                if (wr == ready_line_fd) {
                    wr = ::fcntl(wr, F_DUPFD_CLOEXEC, ready_line_fd + 1);
                    if (wr < 0) ::_exit(127);
                }
                if (::dup2(ready_wr, ready_line_fd) < 0) report_and_exit(wr, errno);
            }
        }
        const int null_in = ::open("/dev/null", O_RDONLY);
        if (null_in >= 0 && null_in != 0) {
            ::dup2(null_in, 0);
            ::close(null_in);
        }
        ::execve(path.c_str(), argv.data(), envp.data());
        report_and_exit(wr, errno);
    }

    ::close(wr);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    while ((n = ::read(rd, &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(rd);
    if (n == static_cast<ssize_t>(sizeof err)) return fail(system_text(err));
    return {};
}

}  // namespace

Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const EnvOverrides& env) {
    return start(program, args, env, -1);
}

ReadyLine::~ReadyLine() {
    if (fd_ >= 0) ::close(fd_);
}

ReadyOutcome ReadyLine::wait(std::chrono::milliseconds timeout) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) return ReadyOutcome::timed_out;
        pollfd p{fd_, POLLIN, 0};
        const int polled = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0) return ReadyOutcome::exited;  // cannot happen with a valid descriptor
        if (polled == 0) continue;                   // the loop's deadline check decides
        char buf[256];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return ReadyOutcome::exited;
        if (std::memchr(buf, '\n', static_cast<std::size_t>(n))) return ReadyOutcome::ready;
    }
}

Result<ReadyLine> start_detached_with_ready_line(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args, const EnvOverrides& env,
                                                 std::string_view fd_variable) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(system_text(errno));
    ReadyLine line(fds[0]);
    EnvOverrides with_fd = env;
    with_fd.emplace_back(std::string(fd_variable), std::to_string(ready_line_fd));
    auto started = start(program, args, with_fd, fds[1]);
    // Only the program holds the write end now, so its end (or theirs) ends the pipe.
    ::close(fds[1]);
    if (!started) return std::move(started).take_error();
    return line;
}

void keep_created_files_private() {
    const mode_t before = ::umask(077);
    int expected = -1;
    user_umask.compare_exchange_strong(expected, static_cast<int>(before));
}

std::optional<unsigned> user_file_mask() {
    const int mask = user_umask.load();
    if (mask < 0) return std::nullopt;
    return static_cast<unsigned>(mask);
}

}  // namespace quorl::launch

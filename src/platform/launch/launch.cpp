#include "platform/launch/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace quorl::launch {
namespace {

// The mask the process started with, for the programs it starts; -1 while it is unchanged.
std::atomic<int> user_umask{-1};

// Only async-signal-safe calls between fork and exec: this process has other threads.
[[noreturn]] void report_and_exit(int fd, int err) {
    (void)!::write(fd, &err, sizeof err);
    ::_exit(127);
}

}  // namespace

Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
    // Everything the children need is prepared before forking.
    const std::string path = program.string();
    const int child_umask = user_umask.load();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(std::system_category().message(errno));
    const int rd = pipe_fds[0], wr = pipe_fds[1];

    const pid_t child = ::fork();
    if (child < 0) {
        const int err = errno;
        ::close(rd);
        ::close(wr);
        return fail(std::system_category().message(err));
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
        const int null_in = ::open("/dev/null", O_RDONLY);
        if (null_in >= 0 && null_in != 0) {
            ::dup2(null_in, 0);
            ::close(null_in);
        }
        ::execv(path.c_str(), argv.data());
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
    if (n == static_cast<ssize_t>(sizeof err)) return fail(std::system_category().message(err));
    return {};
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

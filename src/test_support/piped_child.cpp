/*
 * Starts a child with two pipes. The child's stdin is dup2'ed from in[0] and its stdout from
 * out[1], while the caller keeps in[1] and out[0]. After the spawn the parent closes its copies of
 * the child's ends, so reading out[0] sees end of file once the child exits. The caller then owns
 * both descriptors and the pid.
 */
#include "test_support/piped_child.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace quorl::test_support {

std::optional<PipedChild> spawn_piped(std::vector<std::string> args) {
    if (args.empty()) return std::nullopt;
    std::vector<char*> argv;
    // argv points into the strings of args, which stay alive until posix_spawnp has run.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    // All ends are close-on-exec; only the dup2'ed descriptors 0 and 1 reach the child.
    if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = 0;
    // The current environ is passed, so variables set by an EnvGuard reach the child.
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // On a failed spawn the parent's ends are closed too, so no descriptor is left open.
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return std::nullopt;
    }
    return PipedChild{pid, in[1], out[0]};
}

}  // namespace quorl::test_support

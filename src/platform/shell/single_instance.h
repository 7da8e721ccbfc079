// The single-instance guard: one running instance per user and application identifier.
//
// The first instance holds an exclusive lock on "<runtime dir>/<id>.lock" for its whole life and
// listens on the Unix socket "<runtime dir>/<id>.sock" (the runtime dir is $XDG_RUNTIME_DIR, or
// a private folder under /tmp when it is not set). A later start finds the lock taken, hands its
// argument list and working folder to the first instance over the socket (one JSON line), waits
// for the acknowledgement and ends. The first instance runs its callback on the main loop.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"

namespace quorl::shell {

struct SecondStart {
    std::vector<std::string> args;
    std::string cwd;
};

class InstanceGuard {
public:
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // Serves later starts on the default GLib main context: each one is acknowledged and then
    // handed to `on_second` on the main loop.
    void serve(std::function<void(SecondStart)> on_second);

    const std::filesystem::path& socket_path() const { return socket_path_; }

private:
    friend struct GuardAccess;  // acquire_instance() fills in a new guard
    InstanceGuard() = default;
    struct Conn;
    static int on_accept(int fd, unsigned condition, void* self);

    int lock_fd_ = -1;
    int listen_fd_ = -1;
    unsigned watch_ = 0;
    std::filesystem::path socket_path_;
    std::function<void(SecondStart)> on_second_;
};

// The instance already running took over this start.
struct Forwarded {};

using GuardOutcome = std::variant<std::unique_ptr<InstanceGuard>, Forwarded>;

// Becomes the first instance (the guard) or forwards `self` to the running one. `dir` overrides
// the runtime folder (tests); empty means the default.
Result<GuardOutcome> acquire_instance(const std::string& app_id, const SecondStart& self,
                                      const std::filesystem::path& dir = {});

}  // namespace quorl::shell

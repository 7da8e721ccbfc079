// The HTTPS update server of the tests and benchmarks (tests/fixtures/update_server.py) as a
// child process on 127.0.0.1: files under its root folder are served, every request head is
// recorded. Stopped with the object.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorl::update::testing {

struct ServerOptions {
    std::string cert;  // PEM
    std::string key;   // PEM
    std::filesystem::path root;
    bool chunked = false;
    bool no_close_notify = false;
    bool stall_tls = false;
};

class UpdateServer {
public:
    static Result<std::unique_ptr<UpdateServer>> start(const ServerOptions& options);
    ~UpdateServer();

    std::uint16_t port() const { return port_; }
    // "https://127.0.0.1:{port}".
    std::string url() const;
    // The request heads received so far, in order (request line and header lines, CR LF joined).
    std::vector<std::string> requests() const;
    // The request paths received so far, in order.
    std::vector<std::string> paths() const;

private:
    UpdateServer(pid_t pid, int stdin_fd, std::uint16_t port, std::filesystem::path log)
        : pid_(pid), stdin_fd_(stdin_fd), port_(port), log_(std::move(log)) {}

    pid_t pid_;
    int stdin_fd_;
    std::uint16_t port_;
    std::filesystem::path log_;
};

// The fixture files of the update tests (src/update/tests/fixtures/NAME).
std::filesystem::path fixture(const std::string& name);

// A new empty folder under the system's temporary folder, for one test; removed with everything
// in it when the test process ends.
std::filesystem::path fresh_dir(const std::string& prefix);

}  // namespace quorl::update::testing

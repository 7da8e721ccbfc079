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
#include "platform/tls/testing/test_pki.h"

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

// The certificate of the update servers of a test suite or benchmark: self-signed for 127.0.0.1
// and localhost, trusted by the client through `pin` in QUORL_DESKTOP_TEST_PINS. Its files go
// with the object.
struct LocalServerCert {
    LocalServerCert();

    tls::testing::TestPki pki;
    tls::testing::CertFiles files;
    std::string pin;
};

// The fixture files of the update tests (src/connect/update/tests/fixtures/NAME).
std::filesystem::path fixture(const std::string& name);

}  // namespace quorl::update::testing

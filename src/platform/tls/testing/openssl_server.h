// An `openssl s_server` process on 127.0.0.1 with a port chosen by the system, for tests. It
// answers HTTP requests with its status page (-www) and is stopped with the object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "core/result.h"

namespace quorl::tls::testing {

struct ServerOptions {
    std::string cert;                     // PEM
    std::string key;                      // PEM
    std::string chain;                    // PEM file of intermediates sent after the certificate
    std::vector<std::string> extra_args;  // for example {"-tls1_2"}
};

class OpensslServer {
public:
    // Starts the server and waits (at most 10 seconds) until it listens. `log_path` receives its
    // output.
    static Result<std::unique_ptr<OpensslServer>> start(const ServerOptions& options, const std::string& log_path);
    ~OpensslServer();

    std::uint16_t port() const { return port_; }

private:
    OpensslServer(pid_t pid, std::uint16_t port) : pid_(pid), port_(port) {}

    pid_t pid_;
    std::uint16_t port_;
};

}  // namespace quorl::tls::testing

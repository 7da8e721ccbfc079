// The test media server (tests/media_server/server.js) as a child process, one per test: its
// TLS port and key pin, its control channel, and a signalling proxy towards it, so that the
// client is reached the way the share reaches the real server.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/result.h"
#include "share/proxy/proxy.h"
#include "test_support/temp_dir.h"

namespace quorl::media::testing {

class MediaServer {
public:
    static Result<std::unique_ptr<MediaServer>> start();
    ~MediaServer();

    std::uint16_t port() const { return port_; }
    const std::string& pin() const { return pin_; }
    // The proxy's URL for its media client: the URL the client is given.
    std::string url() const { return proxy_->client_url(); }

    // A further proxy towards the server trusting only `pins`; its URL for the client. Lives with
    // the server.
    std::string proxy_url(const std::vector<std::string>& pins);

    // One control command; the server's reply.
    nlohmann::json call(const std::string& cmd, nlohmann::json args = nlohmann::json::object());
    void configure(nlohmann::json settings) { call("configure", {{"settings", std::move(settings)}}); }
    nlohmann::json log() { return call("log")["log"]; }
    // The decoded requests of one kind ("addTrack", "trickle", ...), in order.
    std::vector<nlohmann::json> requests(const std::string& kind);
    std::vector<nlohmann::json> entries(const std::string& type);
    nlohmann::json stats() { return call("stats")["sessions"]; }

private:
    MediaServer(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
    std::string read_line();
    void stop();
    // Stops the server; the error it reported on its standard error (its whole output when it
    // reported none in node's form).
    std::string stop_and_read_errors();
    Result<std::unique_ptr<share_proxy::ProxyListener>> make_proxy(const std::vector<std::string>& pins);

    pid_t pid_;
    int in_;
    int out_;
    std::uint16_t port_ = 0;
    std::string pin_;
    std::string buffered_;
    int next_id_ = 1;
    std::mutex mu_;
    std::unique_ptr<share_proxy::ProxyListener> proxy_;
    std::vector<std::unique_ptr<share_proxy::ProxyListener>> extra_proxies_;
    std::unique_ptr<test_support::TempDir> errors_;  // holds the server's standard error
};

}  // namespace quorl::media::testing

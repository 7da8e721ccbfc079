// The share's local signalling proxy: a TCP listener on 127.0.0.1 whose every connection is
// carried to the signalling server over TLS (pinned or chain-checked), with the request head's
// Host line rewritten to name the server. The listener belongs to its share: the share closes it
// when it stops (or when its start fails after binding); connections already open then finish on
// their own. Every step before the copying has a time limit, so a stalled server or a silent
// local client cannot hold a connection for ever.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/result.h"
#include "platform/tls/client_config.h"
#include "platform/tls/server_name.h"

namespace quorl::share_proxy {

struct ProxyDeadlines {
    std::chrono::steady_clock::duration connect = std::chrono::seconds(15);    // name resolution and TCP connect
    std::chrono::steady_clock::duration handshake = std::chrono::seconds(15);  // TLS handshake
    std::chrono::steady_clock::duration head = std::chrono::seconds(10);       // the client's request head
};

// Where the connections go. Shared read-only by the listener and all its connections.
struct ProxyTarget {
    tls::ClientConfigRef config;
    tls::ServerName server_name;
    std::string authority;   // "host:port", the connect address
    std::string host_value;  // written after "Host: "
    ProxyDeadlines deadlines;
};

class ProxyListener {
public:
    // Binds 127.0.0.1 on a port the system chooses (backlog 128). Fails with the system's text.
    static Result<std::unique_ptr<ProxyListener>> bind();

    ProxyListener(const ProxyListener&) = delete;
    ProxyListener& operator=(const ProxyListener&) = delete;
    // Closes the listener.
    ~ProxyListener();

    std::uint16_t port() const { return port_; }

    // Starts the accept loop on the shared task runtime; every connection is served towards
    // `target`. Called once.
    void serve(ProxyTarget target);

    // Stops accepting at once: connections made from now on are refused. Connections already
    // accepted go on until they end by themselves. Safe to call more than once.
    void close();

    struct Acceptor;

private:
    ProxyListener(std::shared_ptr<Acceptor> acceptor, std::uint16_t port) : acceptor_(std::move(acceptor)), port_(port) {}

    std::shared_ptr<Acceptor> acceptor_;
    std::uint16_t port_;
};

}  // namespace quorl::share_proxy

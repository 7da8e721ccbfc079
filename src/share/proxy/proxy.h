// The share's local signalling proxy: a TCP listener on 127.0.0.1 whose connections are carried
// to the signalling server over TLS (pinned or chain-checked), with the request head's Host line
// rewritten to name the server. Every local user can reach a loopback port, so only a request
// whose first path segment is the listener's secret is carried; the share hands that URL to its
// own media client alone. Nothing goes upstream before the head has been read and judged. A
// connection takes one of the share's few places only once its request line has shown the secret;
// until then it waits outside them, briefly and among a bounded number of others. Every step
// before the copying has a time limit, so neither a stranger nor a silent or stalled peer can hold
// the share's descriptors or keep its media client from connecting. The listener
// belongs to its share: the share closes it when it stops (or when its start fails after
// binding), and that ends its open tunnels too.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/result.h"
#include "platform/tls/client_config.h"
#include "platform/tls/server_name.h"

namespace quorl::share_proxy {

// Connections carried at once (each from the moment its request line showed the secret): the
// media client needs one, and one more for each resume.
inline constexpr std::size_t max_open_connections = 8;

// Connections that have not shown the secret yet, waiting at once. One more ends the oldest of
// them: refusing the newcomer instead would let anyone who holds this many silent connections shut
// the media client out, while ending the oldest leaves him only the moment between the client's
// connect and its request line. Each waiting connection holds one descriptor.
inline constexpr std::size_t max_waiting_connections = 32;

struct ProxyDeadlines {
    std::chrono::steady_clock::duration connect = std::chrono::seconds(15);    // name resolution and TCP connect
    std::chrono::steady_clock::duration handshake = std::chrono::seconds(15);  // TLS handshake
    std::chrono::steady_clock::duration head = std::chrono::seconds(10);       // the client's request head
    // The client's request line, which must show the secret: short, as the media client sends its
    // head at once. Counted from the accept, like the head's.
    std::chrono::steady_clock::duration request_line = std::chrono::seconds(2);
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
    // Binds 127.0.0.1 on a port the system chooses (backlog 128) and draws the listener's secret.
    // Fails with the system's text.
    static Result<std::unique_ptr<ProxyListener>> bind();

    ProxyListener(const ProxyListener&) = delete;
    ProxyListener& operator=(const ProxyListener&) = delete;
    // Closes the listener.
    ~ProxyListener();

    std::uint16_t port() const { return port_; }

    // What the share's media client connects to: "ws://127.0.0.1:{port}/{secret}". Give it to
    // nobody else.
    std::string client_url() const;

    // How many accepts the system has refused so far (each one retried after a pause).
    std::uint64_t refused_accepts() const;

    // How many connections hold the share's places now (at most max_open_connections).
    std::size_t open_connections() const;

    // Starts the accept loop on the shared task runtime; every connection is served towards
    // `target`. Called once.
    void serve(ProxyTarget target);

    // Stops accepting at once: connections made from now on are refused, and the connections
    // already accepted are closed. Safe to call more than once.
    void close();

    struct Acceptor;

private:
    ProxyListener(std::shared_ptr<Acceptor> acceptor, std::uint16_t port) : acceptor_(std::move(acceptor)), port_(port) {}

    std::shared_ptr<Acceptor> acceptor_;
    std::uint16_t port_;
};

}  // namespace quorl::share_proxy

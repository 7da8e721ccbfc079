// The window's relay: a proxy on 127.0.0.1 that the web engine sends its https and wss
// connections through (CONNECT), so that a pinned endpoint's connections are held to the pinned
// keys whatever the machine's trust store says; the engine itself reports no certificate of a
// chain it trusts.
//
// - Only the engine may use it: every request must carry the relay's credentials (a per-run
//   secret, Basic proxy authentication); without them the answer is 407 and nothing is carried.
// - Another host's bytes go through untouched, so the engine's own checks stand for them.
// - For a pinned endpoint's host and port the relay ends the engine's TLS itself and carries the
//   bytes over its own TLS connection, checked by the pinned verifier (termination.h): the engine
//   sees the relay's certificate when the server's key is pinned, the refusal certificate when it
//   is not, and a closed connection when the server cannot be reached.
//
// A connection takes one of the relay's places only once its head has shown the credentials;
// until then it waits outside them, briefly and among a bounded number of others, so that a
// stranger who holds silent connections keeps neither the engine out nor the program's
// descriptors. Every step before the copying has a time limit, and close() ends the waiting and
// open connections.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/tls/client_config.h"

namespace quorl::pin_relay {

// Connections carried at once (each from the moment its head showed the credentials): the engine
// keeps several per server, and one per WebSocket.
inline constexpr std::size_t max_open_connections = 256;

// Connections that have not shown the credentials yet, waiting at once; one more ends the oldest
// of them. The engine's own wait here only from their accept to their head, which it sends at
// once, or, before it has the credentials, until their 407 has been written: a page load's first
// connections, a few per server, fit many times over. The size is set by a stranger who opens
// connections as fast as the relay accepts them: he ends one of the engine's only by getting this
// many accepted behind it before the relay has read its head, so the crowd is half the places
// large, at the cost of as many descriptors, each for no longer than the credentials' deadline.
inline constexpr std::size_t max_waiting_connections = 128;

// The user name the engine gives with the relay's secret.
inline constexpr std::string_view relay_user = "quorl";

struct RelayDeadlines {
    std::chrono::steady_clock::duration head = std::chrono::seconds(10);       // the engine's CONNECT head
    // The head with the relay's credentials, counted from the accept: short, as the engine sends
    // its head at once, and a connection waits outside the places until it has come.
    std::chrono::steady_clock::duration credentials = std::chrono::seconds(2);
    std::chrono::steady_clock::duration connect = std::chrono::seconds(15);    // name resolution and TCP connect
    std::chrono::steady_clock::duration handshake = std::chrono::seconds(15);  // both TLS handshakes
};

struct RelaySettings {
    // "host:port" of each endpoint whose server key must be pinned, the host in lower case (an
    // IPv6 address in brackets), the port always written.
    std::vector<std::string> pinned_authorities;
    tls::ClientConfigRef pinned_config;  // towards those servers; its verifier checks the pins
    RelayDeadlines deadlines;
};

class PinRelay {
public:
    // Binds 127.0.0.1 on a port the system chooses, draws the secret, makes the relay's keys and
    // starts serving on the shared task runtime. Fails with the system's or OpenSSL's text.
    static Result<std::unique_ptr<PinRelay>> start(RelaySettings settings);

    PinRelay(const PinRelay&) = delete;
    PinRelay& operator=(const PinRelay&) = delete;
    ~PinRelay();

    std::uint16_t port() const { return port_; }

    // The credentials the engine answers the relay's 407 with. Give them to nobody else.
    std::string_view user() const { return relay_user; }
    const std::string& password() const;

    // True when the relay ends the engine's TLS for `authority` (as in RelaySettings).
    bool terminates(std::string_view authority) const;
    // The DER of the certificate the engine sees from a pinned endpoint whose key was pinned.
    const std::string& certificate_der() const;
    // The pin of that certificate's key (Base64 of the SHA-256 digest of its DER
    // SubjectPublicKeyInfo): the one key the engine is told to trust as valid, for every host and
    // wherever it stands in a chain. That is sound only because the key is made afresh for each
    // run and held in this process's memory alone, and its certificate is shown to nobody but the
    // engine (which gave the relay's credentials), and to it only for a pinned endpoint's
    // authority after that server showed a pinned key: no server can present it, nor append its
    // certificate to a chain of its own.
    const std::string& certificate_pin() const;
    // The DER of the one it sees when the key was not pinned.
    const std::string& refusal_der() const;

    // Stops accepting and ends every open connection. Safe to call more than once.
    void close();

    struct Shared;

private:
    PinRelay(std::shared_ptr<Shared> shared, std::uint16_t port) : shared_(std::move(shared)), port_(port) {}

    std::shared_ptr<Shared> shared_;
    std::uint16_t port_;
};

}  // namespace quorl::pin_relay

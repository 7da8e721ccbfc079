// The Dota 2 game-state listener: a small HTTP/1.1 server on 127.0.0.1 that takes the game's
// state posts, checks their token, keeps the last one in the games state and wakes detection.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string_view>

#include "games/games_context.h"
#include "platform/tcp_listener/tcp_listener.h"

namespace quorl::games {

// The three answers, exact bytes.
inline constexpr std::string_view kGsiAccepted = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
inline constexpr std::string_view kGsiRefusedEarly =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view kGsiRefused = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";

inline constexpr std::size_t kGsiMaxHead = 16384;       // request line and headers
inline constexpr std::size_t kGsiMaxBody = 262144;
inline constexpr std::size_t kGsiMinToken = 16;
inline constexpr int kGsiMaxRequests = 64;              // per connection
inline constexpr std::size_t kGsiReadBuffer = 8192;

// One accepted connection as the request loop uses it.
class GsiConnection {
public:
    virtual ~GsiConnection() = default;
    // Reads what is there, waiting at most `timeout`.
    virtual net::ReadResult read_some(char* buf, std::size_t len, std::chrono::milliseconds timeout) = 0;
    virtual bool write_all(std::string_view bytes) = 0;
};

using MonotonicClock = std::function<Instant()>;

// Serves the requests of one connection accepted at `accepted` until it must be closed.
void serve_gsi_requests(GsiConnection& conn, GamesCells& cells, const GsiListenerOptions& opts, Instant accepted,
                        const MonotonicClock& now);

// Starts the thread "quorl-dota-gsi" unless it was started already.
void start_gsi_listener(GamesContext& ctx);

// The thread's body: binds 127.0.0.1 at the options' port, then serves connections one at a time
// for the life of the process. A failed bind writes one line to standard error, clears
// `gsi_started` and returns.
void gsi_listener_thread(GamesContext& ctx);

// Accepts and serves connections on `listener` until `stop` is requested (never, for the
// program's listener).
void serve_gsi_listener(GamesContext& ctx, net::TcpListener& listener, std::stop_token stop = {});

// True for 127.x.x.x and ::1.
bool is_loopback_peer(const net::IpAddress& a);

}  // namespace quorl::games

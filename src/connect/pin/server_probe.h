// The server probe: one TLS connection to an endpoint's server that learns the pin of the
// server's key, decides whether the server is trusted, asks the service's API one
// unauthenticated question and measures how long all of that took. Blocking code: it runs on
// the task runtime's blocking pool, one probe per endpoint.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorl::pin {

struct ProbeReport {
    std::string pin;               // pin of the server's end-entity certificate
    bool trusted = false;          // pinned: pin in the pin list; otherwise: chain not refused
    bool api = false;              // trusted, and the reply looked like the service's API
    std::uint32_t latency_ms = 0;  // from the start of the probe to the end of the reply check
};

// Probes the server of the endpoint at `url` (pinned: its key must be in the pin list). The
// error texts only ever make the endpoint count as offline.
Result<ProbeReport> run_server_probe(std::string_view url, bool pinned);

// --- the probe's pieces, exposed for tests --------------------------------------------------

inline constexpr std::chrono::milliseconds kProbeConnectLimit{5000};
inline constexpr std::chrono::milliseconds kProbeReceiveTimeout{5000};
inline constexpr std::size_t kProbeReplyLimit = 65536;

// Where a probe connects, read from an endpoint URL.
struct ProbeTarget {
    std::string authority;  // as written in the URL: the request's Host line
    std::string host;       // for the resolver and the TLS server name
    std::uint16_t port = 443;
};

// "https://" + authority [ "/" ... ]; fails with "Адрес должен начинаться с https://" or
// "Неверный порт".
Result<ProbeTarget> probe_target(std::string_view url);

// The request bytes: "GET /api/me", Host, "Connection: close" and the user agent.
std::string probe_request(std::string_view authority);

// Whether a (decoded) reply looks like the service's API refusing an anonymous caller: it starts
// with "HTTP/1.1 401" and mentions the member name "error" in quotes somewhere.
bool reply_is_api(std::string_view reply);

// Elapsed time in whole milliseconds, saturated at 4,294,967,295.
std::uint32_t latency_ms_of(std::chrono::nanoseconds elapsed);

}  // namespace quorl::pin

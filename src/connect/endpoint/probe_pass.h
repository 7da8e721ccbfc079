// One probe pass: every endpoint of the list probed at the same time on the blocking pool, the
// outcomes collected in list order.
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "connect/endpoint/endpoint.h"
#include "connect/pin/server_probe.h"

namespace quorl::endpoint {

enum class ProbeStatus { ok, offline, untrusted };

// "ok", "offline" or "untrusted".
std::string_view status_text(ProbeStatus status);

struct ProbeResult {
    std::string id;
    std::string fingerprint;                // the server's pin; empty when offline
    std::optional<std::uint32_t> latency_ms;  // only when ok
    ProbeStatus status = ProbeStatus::offline;
    bool fallback = false;

    bool operator==(const ProbeResult&) const = default;
};

// The outcome of one probe as the pass keeps it: an error is offline; an untrusted key keeps its
// pin; a trusted server that does not answer like the API is offline.
ProbeResult probe_result_of(const Endpoint& endpoint, const Result<pin::ProbeReport>& probe);

// Probes every endpoint of `endpoints` at once and answers their results in list order.
boost::asio::awaitable<std::vector<ProbeResult>> probe_endpoints(std::vector<Endpoint> endpoints);

// The same for the endpoint list in force.
boost::asio::awaitable<std::vector<ProbeResult>> probe_endpoints();

}  // namespace quorl::endpoint

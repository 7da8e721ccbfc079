// Which endpoint to use: the user's preferred endpoint when it works; otherwise the fastest
// working endpoint without the fallback flag (fallback endpoints only when nothing else works),
// staying on the endpoint used last time while it is not much slower than the fastest.
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "connect/endpoint/endpoint.h"
#include "connect/endpoint/probe_pass.h"

namespace quorl::endpoint {

// The latency up to which the last endpoint is kept: 3/2 of the fastest plus 40 ms, in unsigned
// 32-bit arithmetic; 2,147,483,687 when 3 × fastest does not fit in 32 bits.
std::uint32_t sticky_limit(std::uint32_t fastest_ms);

// The rule over one pass's results: the index of the chosen result, or none. `excluded` leaves
// one id out of the choice.
std::optional<std::size_t> pick_result(const std::vector<ProbeResult>& results,
                                       const std::optional<std::string>& preferred,
                                       const std::optional<std::string>& last,
                                       const std::optional<std::string>& excluded);

struct Choice {
    std::optional<std::pair<Endpoint, ProbeResult>> chosen;
    std::vector<ProbeResult> results;  // the whole pass, the excluded endpoint included
};

// Probes the endpoint list, then reads the settings (so that a preference saved while the
// probes ran counts) and applies the rule.
boost::asio::awaitable<Choice> choose_endpoint(std::optional<std::string> excluded);

}  // namespace quorl::endpoint

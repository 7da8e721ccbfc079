/*
 * Turns one probe pass into a choice. choose_endpoint probes the list in force and loads the
 * settings only after the pass. It hands the results, with the saved preferred and last ids, to
 * pick_result, which answers an index into the results. That index is mapped back to the list
 * entry by id, so the Choice pairs the Endpoint with its ProbeResult.
 */
#include "connect/endpoint/endpoint_choice.h"

#include <limits>

#include "shell/settings/settings.h"

namespace quorl::endpoint {

std::uint32_t sticky_limit(std::uint32_t fastest_ms) {
    constexpr std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
    // Above max/3, 3 × fastest would wrap in 32 bits. The value returned equals the largest
    // unwrapped result, (3 × 1431655765) / 2 + 40 = 2147483647 + 40, so the limit never drops as
    // fastest grows.
    if (fastest_ms > max / 3) return 2147483647u + 40u;
    // Integer division rounds down: 101 gives 303 / 2 = 151, plus 40 = 191.
    return (3 * fastest_ms) / 2 + 40;
}

std::optional<std::size_t> pick_result(const std::vector<ProbeResult>& results,
                                       const std::optional<std::string>& preferred,
                                       const std::optional<std::string>& last,
                                       const std::optional<std::string>& excluded) {
    std::vector<std::size_t> working;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The exclusion is tested before the status, so an excluded id takes no part in any later
        // step, the preference included.
        if (excluded && results[i].id == *excluded) continue;
        if (results[i].status == ProbeStatus::ok) working.push_back(i);
    }
    if (preferred) {
        // A working preferred id wins whatever its latency or fallback flag; with repeated ids the
        // first working one wins.
        for (std::size_t i : working)
            if (results[i].id == *preferred) return i;
    }
    std::vector<std::size_t> pool;
    for (std::size_t i : working)
        if (!results[i].fallback) pool.push_back(i);
    // Fallback entries join only when no entry without the flag works; then the pool is every
    // working entry.
    if (pool.empty()) pool = working;
    if (pool.empty()) return std::nullopt;

    constexpr std::uint32_t absent = std::numeric_limits<std::uint32_t>::max();
    // A missing latency counts as slowest; probe_result_of sets a latency on every ok result.
    auto latency = [&](std::size_t i) { return results[i].latency_ms.value_or(absent); };
    std::size_t fastest = pool.front();
    for (std::size_t i : pool)
        if (latency(i) < latency(fastest)) fastest = i;

    if (last) {
        // Only the first pool entry with the last id is weighed. A last id that is not in the pool
        // (offline, excluded, or a fallback while others work) is ignored. Example: fastest 100
        // gives limit 190, so last at 190 stays and at 191 loses.
        for (std::size_t i : pool) {
            if (results[i].id != *last) continue;
            return latency(i) <= sticky_limit(latency(fastest)) ? i : fastest;
        }
    }
    return fastest;
}

boost::asio::awaitable<Choice> choose_endpoint(std::optional<std::string> excluded) {
    std::vector<Endpoint> endpoints = endpoint_list();
    Choice choice;
    choice.results = co_await probe_endpoints(endpoints);
    const Settings settings = load_settings();
    auto picked = pick_result(choice.results, settings.endpoint_pref, settings.endpoint_last, excluded);
    if (picked) {
        const ProbeResult& result = choice.results[*picked];
        // The result's id came from probing this same list, so the loop finds its entry.
        for (const Endpoint& e : endpoints) {
            if (e.id == result.id) {
                choice.chosen.emplace(e, result);
                break;
            }
        }
    }
    co_return choice;
}

}  // namespace quorl::endpoint

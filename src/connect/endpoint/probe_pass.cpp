/*
 * Runs one probe pass. async_probe_all posts one blocking probe per endpoint to the blocking pool,
 * and each probe writes into its own slot of a shared PassState. The last probe to finish posts
 * all slots to the waiting coroutine's executor. probe_endpoints then drops the empty slots while
 * keeping list order, and probe_result_of turns each probe report into a ProbeResult.
 */
#include "connect/endpoint/probe_pass.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <mutex>

#include "platform/runtime/runtime.h"

namespace quorl::endpoint {
namespace asio = boost::asio;

namespace {

using Slots = std::vector<std::optional<ProbeResult>>;

// Shared by the probes of one pass and the coroutine waiting for them. The probes all start
// before anything is awaited; the last one to finish hands the results to the waiting side. When
// that side has gone away, late probes finish on their own and their results are dropped.
template <class Handler>
struct PassState {
    using Guard = asio::executor_work_guard<asio::associated_executor_t<Handler>>;

    // The work guard keeps the handler's executor from running out of work until the completion is
    // posted.
    PassState(Handler h, std::size_t n)
        : handler(std::move(h)), guard(asio::get_associated_executor(handler)), slots(n), remaining(n) {}

    void finish_one(std::size_t index, std::optional<ProbeResult> result) {
        {
            std::lock_guard lock(mu);
            slots[index] = std::move(result);
            // The counter decides who completes: only the probe that brings it to zero gets past
            // the lock and posts, so the handler and the slots are moved out exactly once.
            if (--remaining != 0) return;
        }
        auto executor = guard.get_executor();
        // The handler runs on its own executor, not on the blocking-pool thread that finished
        // last.
        asio::post(executor, [h = std::move(handler), s = std::move(slots)]() mutable { h(std::move(s)); });
        // The guard is released only after the completion has been posted.
        guard.reset();
    }

    Handler handler;
    Guard guard;
    std::mutex mu;
    Slots slots;
    std::size_t remaining;
};

std::optional<ProbeResult> probe_one(const Endpoint& endpoint) {
    try {
        return probe_result_of(endpoint, pin::run_server_probe(endpoint.url, endpoint.pin));
    } catch (...) {
        return std::nullopt;  // a probe that failed abnormally contributes no entry
    }
}

template <class Token>
auto async_probe_all(std::vector<Endpoint> endpoints, Token&& token) {
    return asio::async_initiate<Token, void(Slots)>(
        [](auto handler, std::vector<Endpoint> endpoints) {
            using State = PassState<std::decay_t<decltype(handler)>>;
            // With no endpoints no probe would ever finish, so the handler is completed at once
            // with no slots.
            if (endpoints.empty()) {
                auto executor = asio::get_associated_executor(handler);
                asio::post(executor, [h = std::move(handler)]() mutable { h(Slots{}); });
                return;
            }
            // Each posted task holds a shared_ptr to the state, so it lives until the last probe
            // returns, even after the handler has run.
            auto state = std::make_shared<State>(std::move(handler), endpoints.size());
            for (std::size_t i = 0; i < endpoints.size(); ++i) {
                // Each task captures its own copy of the endpoint, so it does not depend on the
                // vector.
                asio::post(runtime::blocking_pool(), [state, i, endpoint = endpoints[i]] {
                    state->finish_one(i, probe_one(endpoint));
                });
            }
        },
        token, std::move(endpoints));
}

}  // namespace

std::string_view status_text(ProbeStatus status) {
    switch (status) {
        case ProbeStatus::ok: return "ok";
        case ProbeStatus::untrusted: return "untrusted";
        case ProbeStatus::offline: break;
    }
    return "offline";
}

ProbeResult probe_result_of(const Endpoint& endpoint, const Result<pin::ProbeReport>& probe) {
    ProbeResult r;
    r.id = endpoint.id;
    r.fallback = endpoint.fallback;
    // A failed probe is offline with an empty fingerprint and no latency.
    if (!probe) return r;  // offline, the error text dropped
    if (!probe->trusted) {
        r.fingerprint = probe->pin;
        r.status = ProbeStatus::untrusted;
    } else if (probe->api) {
        r.fingerprint = probe->pin;
        r.latency_ms = probe->latency_ms;
        r.status = ProbeStatus::ok;
    }
    return r;
}

asio::awaitable<std::vector<ProbeResult>> probe_endpoints(std::vector<Endpoint> endpoints) {
    Slots slots = co_await async_probe_all(std::move(endpoints), asio::use_awaitable);
    std::vector<ProbeResult> results;
    results.reserve(slots.size());
    for (auto& s : slots)
        if (s) results.push_back(std::move(*s));
    co_return results;
}

asio::awaitable<std::vector<ProbeResult>> probe_endpoints() { co_return co_await probe_endpoints(endpoint_list()); }

}  // namespace quorl::endpoint

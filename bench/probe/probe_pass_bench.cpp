// A probe pass runs its probes at once, so it should last about as long as its slowest probe.
// Three pinned TLS servers on loopback answer like the API after 0, 40 and 120 ms; each round
// times one pass of the three, then each probe alone, and compares the pass with the slowest
// single probe of the same round.
//
//   probe_pass_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "connect/endpoint/probe_pass.h"
#include "connect/pin/der.h"
#include "connect/pin/pins.h"
#include "connect/pin/tests/probe_peer.h"
#include "platform/runtime/runtime.h"
#include "platform/tls/testing/test_pki.h"

using namespace quorl;
using Clock = std::chrono::steady_clock;

static double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    tls::testing::TestPki pki;
    auto cert = pki.self_signed("bench", tls::testing::KeyKind::ec,
                                tls::testing::server_spec("localhost", {"IP:127.0.0.1"}));
    const std::string pin = *pin::pin_of_cert(pki.der(cert.cert));
    ::setenv(pin::kTestPinsVar, pin.c_str(), 1);

    std::vector<std::unique_ptr<pin::testing::ProbePeer>> peers;
    std::vector<endpoint::Endpoint> list;
    for (int delay : {0, 40, 120}) {
        pin::testing::PeerOptions o;
        o.cert = cert.cert;
        o.key = cert.key;
        o.delay_ms = delay;
        auto p = pin::testing::ProbePeer::start(o);
        if (!p) {
            std::fprintf(stderr, "probe peer did not start\n");
            return 1;
        }
        list.push_back({"d" + std::to_string(delay), "https://127.0.0.1:" + std::to_string(p->port()), true, false});
        peers.push_back(std::move(p));
    }
    // One warm-up pass (the root store, thread pool and OpenSSL tables get built here).
    (void)runtime::block_on(endpoint::probe_endpoints(list));

    std::vector<double> pass_ms, slowest_ms, sum_ms, ratio;
    for (int r = 0; r < rounds; ++r) {
        auto t = Clock::now();
        auto results = runtime::block_on(endpoint::probe_endpoints(list));
        const double pass = ms_since(t);
        for (const auto& res : results)
            if (res.status != endpoint::ProbeStatus::ok) std::fprintf(stderr, "round %d: %s not ok\n", r, res.id.c_str());
        double slowest = 0, sum = 0;
        for (const auto& e : list) {
            auto s = Clock::now();
            auto report = pin::run_server_probe(e.url, e.pin);
            const double one = ms_since(s);
            if (!report || !report->api) std::fprintf(stderr, "round %d: single %s failed\n", r, e.id.c_str());
            slowest = std::max(slowest, one);
            sum += one;
        }
        pass_ms.push_back(pass);
        slowest_ms.push_back(slowest);
        sum_ms.push_back(sum);
        ratio.push_back(pass / slowest);
    }
    std::printf("rounds %d, servers answering after 0/40/120 ms\n", rounds);
    std::printf("pass of three      median %7.1f ms  min %7.1f  max %7.1f\n", median(pass_ms),
                *std::min_element(pass_ms.begin(), pass_ms.end()), *std::max_element(pass_ms.begin(), pass_ms.end()));
    std::printf("slowest single     median %7.1f ms  min %7.1f  max %7.1f\n", median(slowest_ms),
                *std::min_element(slowest_ms.begin(), slowest_ms.end()),
                *std::max_element(slowest_ms.begin(), slowest_ms.end()));
    std::printf("three one by one   median %7.1f ms\n", median(sum_ms));
    std::printf("pass / slowest     median %7.3f  max %7.3f\n", median(ratio), *std::max_element(ratio.begin(), ratio.end()));
    return 0;
}

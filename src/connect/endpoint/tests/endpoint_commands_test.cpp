// The endpoint commands against real TLS servers on loopback (probe_peer.py), with the settings
// in a private folder and a recording application handle.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "connect/endpoint/endpoint_commands.h"
#include "connect/endpoint/endpoint_slots.h"
#include "connect/endpoint/endpoint_switch.h"
#include "connect/pin/der.h"
#include "connect/pin/pins.h"
#include "connect/pin/tests/probe_peer.h"
#include "platform/app_handle/fake_app_handle.h"
#include "platform/runtime/runtime.h"
#include "platform/tls/testing/test_pki.h"
#include "shell/settings/settings.h"
#include "test_support/test_home.h"

namespace quorl::endpoint {
namespace {

using pin::testing::PeerOptions;
using pin::testing::ProbePeer;
using runtime::block_on;
using tls::testing::KeyKind;
using tls::testing::server_spec;
using tls::testing::TestPki;

class EndpointCommands : public ::testing::Test {
protected:
    void SetUp() override {
        cert = pki.self_signed("server", KeyKind::ec, server_spec("localhost", {"IP:127.0.0.1"}));
        pin = *pin::pin_of_cert(pki.der(cert.cert));
        home.set_env(pin::kTestPinsVar, pin);
        home.set_env(kTestEndpointsVar, std::nullopt);
    }

    // Starts a loopback peer with the shared certificate; mode and delay_ms shape its answers.
    // EXPECT_TRUE stands in for ASSERT_TRUE, which cannot be used in a function returning a value,
    // so callers check the pointer themselves.
    std::unique_ptr<ProbePeer> peer(const std::string& mode = "api", int delay_ms = 0) {
        PeerOptions o;
        o.cert = cert.cert;
        o.key = cert.key;
        o.mode = mode;
        o.delay_ms = delay_ms;
        auto p = ProbePeer::start(o);
        EXPECT_TRUE(p);
        return p;
    }
    static std::string url(const ProbePeer& p) { return "https://127.0.0.1:" + std::to_string(p.port()); }
    // Nothing listens on this port, so a probe of it fails as offline.
    static std::string closed_url() { return "https://127.0.0.1:" + std::to_string(pin::testing::closed_port()); }
    // endpoint_list reads the variable afresh on every call, so the new list applies to the next
    // command.
    static void use_endpoints(const std::string& list) { ::setenv(kTestEndpointsVar, list.c_str(), 1); }

    test_support::TestHome home;  // the settings file is the test's own
    TestPki pki;
    tls::testing::CertFiles cert;
    std::string pin;
    FakeAppHandle app;
};

TEST_F(EndpointCommands, PassRunsProbesTogetherAndKeepsListOrder) {
    // The 1500 ms peer comes first in the list, so results in list order show the pass does not
    // sort them by completion time.
    auto slow = peer("api", 1500), fast = peer("api");
    ASSERT_TRUE(slow && fast);
    const std::vector<Endpoint> list = {
        {"slow", url(*slow), true, false}, {"fast", url(*fast), true, true}, {"gone", closed_url(), true, false}};
    auto results = block_on(probe_endpoints(list));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].id, "slow");
    EXPECT_EQ(results[0].status, ProbeStatus::ok);
    EXPECT_EQ(results[0].fingerprint, pin);
    // The measured latency includes the peer's delay.
    EXPECT_GE(*results[0].latency_ms, 1500u);
    EXPECT_EQ(results[1].id, "fast");
    EXPECT_EQ(results[1].status, ProbeStatus::ok);
    EXPECT_TRUE(results[1].fallback);
    // A closed port gives the bare offline result: no fingerprint and no latency.
    EXPECT_EQ(results[2], (ProbeResult{"gone", "", std::nullopt, ProbeStatus::offline, false}));
}

TEST_F(EndpointCommands, ConnectAppliesTheChosenEndpoint) {
    auto a = peer();
    ASSERT_TRUE(a);
    // The list gives a's URL with a trailing '/', yet navigation goes to url(*a) without it, so
    // parsing strips it. "dead" is closed and is never chosen.
    use_endpoints("dead=" + closed_url() + "#pin,a=" + url(*a) + "/#pin");
    EXPECT_EQ(block_on(connect(app)).dump(), R"({"status":"ok"})");
    EXPECT_EQ(app.navigations, std::vector<std::string>{url(*a)});
    EXPECT_EQ(current_endpoint().id, "a");
    EXPECT_EQ(current_pin(), pin);
    EXPECT_EQ(load_settings().endpoint_last, "a");

    // Applying the endpoint that is already the last one leaves the settings file alone.
    struct stat before {}, after {};
    ASSERT_EQ(::stat(settings_path().c_str(), &before), 0);
    EXPECT_EQ(block_on(connect(app)).dump(), R"({"status":"ok"})");
    ASSERT_EQ(::stat(settings_path().c_str(), &after), 0);
    // Unchanged inode and modification time show the file was not rewritten, while navigation
    // still happens a second time.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(app.navigations.size(), 2u);
}

TEST_F(EndpointCommands, ConnectFailuresNameTheWorstCase) {
    auto a = peer();
    ASSERT_TRUE(a);
    use_endpoints("x=" + closed_url() + "#pin,y=" + closed_url());
    EXPECT_EQ(block_on(connect(app)).dump(), R"({"status":"offline"})");
    // A pinned server whose key is not pinned makes the pass untrusted, even beside offline ones.
    ::setenv(pin::kTestPinsVar, "not-this-key", 1);
    use_endpoints("x=" + closed_url() + "#pin,a=" + url(*a) + "#pin");
    EXPECT_EQ(block_on(connect(app)).dump(), R"({"status":"untrusted"})");
    // Neither failed connect navigated.
    EXPECT_TRUE(app.navigations.empty());
}

TEST_F(EndpointCommands, EndpointsReportsEveryEndpoint) {
    auto a = peer();
    ASSERT_TRUE(a);
    use_endpoints("a=" + url(*a) + "#pin,b=" + closed_url() + "#pin#fallback");
    // The closed fallback endpoint is made current without probing, so "current" can name an
    // offline endpoint.
    apply_endpoint(app, {"b", closed_url(), true, true}, "");
    Settings s = load_settings();
    s.endpoint_pref = "a";
    ASSERT_TRUE(save_settings(s));
    auto answer = block_on(endpoints());
    ASSERT_EQ(answer["list"].size(), 2u);
    EXPECT_EQ(answer["list"][0]["id"], "a");
    EXPECT_EQ(answer["list"][0]["state"], "ok");
    EXPECT_TRUE(answer["list"][0]["ms"].is_number_unsigned());
    EXPECT_EQ(answer["list"][1].dump(), R"({"id":"b","state":"offline","ms":null})");
    EXPECT_EQ(answer["current"], "b");
    EXPECT_EQ(answer["preferred"], "a");
}

TEST_F(EndpointCommands, PreferSavesAndSwitches) {
    auto a = peer(), b = peer();
    ASSERT_TRUE(a && b);
    const std::string down = closed_url();
    use_endpoints("a=" + url(*a) + "#pin,b=" + url(*b) + "#pin,down=" + down + "#pin");
    apply_endpoint(app, {"a", url(*a), true, false}, pin);
    // This resume value must survive every call below that does not switch.
    put_resume(quorl::json("untouched"));

    auto unknown = block_on(endpoint_prefer(app, "nope", std::nullopt));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "нет такой точки входа");
    EXPECT_EQ(load_settings().endpoint_pref, std::nullopt);

    // "a" is already current, so the call saves the preference and answers false without a pass.
    auto current = block_on(endpoint_prefer(app, "a", quorl::json{{"r", 1}}));
    ASSERT_TRUE(current);
    EXPECT_EQ(*current, false);
    EXPECT_EQ(load_settings().endpoint_pref, "a");

    // "down" is known but closed; the pass cannot choose it, so the call fails after the
    // preference is saved.
    auto unavailable = block_on(endpoint_prefer(app, "down", quorl::json(1)));
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(unavailable.error(), "эта точка входа сейчас недоступна");
    EXPECT_EQ(load_settings().endpoint_pref, "down") << "kept for a later connect";
    EXPECT_EQ(current_endpoint().id, "a");

    // Clearing answers false and drops its resume value too.
    auto cleared = block_on(endpoint_prefer(app, std::nullopt, quorl::json(2)));
    ASSERT_TRUE(cleared);
    EXPECT_EQ(*cleared, false);
    EXPECT_EQ(load_settings().endpoint_pref, std::nullopt);
    EXPECT_EQ(take_resume(), quorl::json("untouched")) << "paths that do not switch drop resume";

    const std::size_t navigations = app.navigations.size();
    // "b" works and is now preferred, so the pass chooses it whatever its latency, switches and
    // stores the new resume value.
    auto switched = block_on(endpoint_prefer(app, "b", quorl::json{{"room", "x"}}));
    ASSERT_TRUE(switched);
    EXPECT_EQ(*switched, true);
    EXPECT_EQ(current_endpoint().id, "b");
    EXPECT_EQ(app.navigations.size(), navigations + 1);
    EXPECT_EQ(app.navigations.back(), url(*b));
    EXPECT_EQ(take_resume(), (quorl::json{{"room", "x"}}));
    // Taking empties the slot, so a second take finds nothing.
    EXPECT_EQ(take_resume(), std::nullopt);
}

TEST_F(EndpointCommands, FailoverStaysSwitchesOrGivesUp) {
    auto a = peer(), b = peer();
    ASSERT_TRUE(a && b);
    const std::string a_url = url(*a);
    use_endpoints("a=" + a_url + "#pin,b=" + url(*b) + "#pin");
    apply_endpoint(app, {"a", a_url, true, false}, pin);
    put_resume(quorl::json("earlier"));

    // "a" still works, so failover stays and the new resume value is not stored.
    EXPECT_EQ(block_on(endpoint_failover(app, quorl::json("new"))).dump(), R"("stay")");
    EXPECT_EQ(take_resume(), quorl::json("earlier"));

    a.reset();  // the current endpoint's server goes away
    // With a's server gone, the second pass leaves "a" out and picks "b".
    EXPECT_EQ(block_on(endpoint_failover(app, quorl::json{{"resume", 1}})).dump(), R"("switched")");
    EXPECT_EQ(current_endpoint().id, "b");
    EXPECT_EQ(app.navigations.back(), url(*b));
    // endpoints() reports the slot's current id.
    EXPECT_EQ(block_on(endpoints())["current"], "b");
    EXPECT_EQ(take_resume(), (quorl::json{{"resume", 1}}));

    b.reset();
    put_resume(quorl::json("kept"));
    // Nothing works: the answer is offline, and neither the resume slot nor the current endpoint
    // changes.
    EXPECT_EQ(block_on(endpoint_failover(app, quorl::json("lost"))).dump(), R"("offline")");
    EXPECT_EQ(take_resume(), quorl::json("kept"));
    EXPECT_EQ(current_endpoint().id, "b");
}

TEST_F(EndpointCommands, ApplyKeepsThePinOnlyForPinnedEndpoints) {
    // These URLs are never probed; apply_endpoint only records them and navigates.
    apply_endpoint(app, {"p", "https://127.0.0.1:1", true, false}, "FP");
    EXPECT_EQ(current_pin(), "FP");
    apply_endpoint(app, {"n", "https://127.0.0.1:2", false, false}, "FP");
    EXPECT_EQ(current_pin(), "");
    EXPECT_EQ(current_endpoint().id, "n");
    // A URL that does not parse is recorded but not navigated to.
    apply_endpoint(app, {"bad", "https:", true, false}, "FP2");
    EXPECT_EQ(current_endpoint().id, "bad");
    EXPECT_EQ(current_pin(), "FP2");
    EXPECT_EQ(app.navigations, (std::vector<std::string>{"https://127.0.0.1:1", "https://127.0.0.1:2"}));
    // The settings still remember it as the last endpoint.
    EXPECT_EQ(load_settings().endpoint_last, "bad");
}

}  // namespace
}  // namespace quorl::endpoint

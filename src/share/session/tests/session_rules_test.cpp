/*
 * Table-driven checks of the pure session rules. They cover how a source id is read by the session
 * and by the capture thread's parser, and which signalling URL earns an endpoint of its own. They
 * also cover how proxy host texts are split, and how ICE settings become room options and a route
 * line. Further tests check how encoder labels, degradation, frame rate and bitrate are derived,
 * and how an update merges into running start arguments. Each test walks a case array and puts the
 * case in the assertion message, so a new rule fits as a new row.
 */
#include "share/session/session_rules.h"

#include <gtest/gtest.h>

#include "share/session/source_id.h"
#include "share/log/share_log.h"

namespace quorl::share {
namespace {

// Each id goes through both parsers, so a row records where they differ: the session keeps only
// kinds 'm' and 'w' with an optional '+', while parse_source_id yields a handle for other kinds
// too, e.g. "x:1" and "mm:1" give thread 1 and no session source.
TEST(SessionRules, SourceIds) {
    struct Case {
        const char* id;
        std::optional<std::pair<char, std::uint64_t>> session;  // what the session accepts
        std::optional<std::uint64_t> thread;                     // what the capture thread reads
    };
    // The third row is the u64 maximum and the fourth is one past it, so overflow must be refused
    // rather than wrap. Negative values such as "m:-1" are refused by both parsers.
    const Case cases[] = {
        {"m:+12", std::pair{'m', 12ull}, 12},
        {"w:+66000", std::pair{'w', 66000ull}, 66000},
        {"m:18446744073709551615", std::pair{'m', 18446744073709551615ull}, 18446744073709551615ull},
        {"m:18446744073709551616", {}, {}},
        {"m:-1", {}, {}},
        {"m:-5", {}, {}},
        {"x:1", {}, 1},   // the thread opens other kinds (as a monitor); the session refuses them
        {"mm:1", {}, 1},
        {"m:", {}, {}},
        {"m:+", {}, {}},
        {"m", {}, {}},
        {"w:abc", {}, {}},
        {"screen", {}, {}},
        {"w: 5", {}, {}},
    };
    for (const auto& c : cases) {
        const auto s = session_source(c.id);
        // ASSERT stops at the first disagreement on acceptance, so below both s and c.session hold
        // values whenever s does.
        ASSERT_EQ(s.has_value(), c.session.has_value()) << c.id;
        if (s) {
            EXPECT_EQ(s->kind, c.session->first) << c.id;
            EXPECT_EQ(s->handle, c.session->second) << c.id;
        }
        const auto t = parse_source_id(c.id);
        // The thread side is compared by handle only, wrapped in an optional so that a refused id
        // compares equal to an empty expectation.
        EXPECT_EQ(t ? std::optional<std::uint64_t>(t->handle) : std::nullopt, c.thread) << c.id;
    }
}

// The caller endpoint is the fallback. The test expects it for a URL that is absent, not wss, or
// has no host. It also expects it for a single-label host, an IPv4 or IPv6 literal, an underscore
// or a non-ASCII letter.
TEST(SessionRules, SignallingEndpointAndProxyTexts) {
    const endpoint::Endpoint caller{"main", "https://app.example.com", true, false};
    struct Case {
        std::optional<std::string> url;
        std::optional<std::string> livekit_url;  // nothing: the caller's endpoint
    };
    const Case cases[] = {
        {"wss://media.example.com/rtc?access_token=x", "https://media.example.com"},
        {"wss://media.example.com:7880/rtc", "https://media.example.com:7880"},
        {"wss://media.example.com?x=1", "https://media.example.com"},
        {"wss://a-b.example.com", "https://a-b.example.com"},
        {"wss://localhost/rtc", {}},          // a single label
        {"wss://10.0.0.1/rtc", {}},           // IPv4 literal
        {"wss://10.0.0.1:7880", {}},
        {"wss://[::1]:7880/rtc", {}},         // IPv6 literal
        {"wss://[2001:db8::1]/rtc", {}},
        {"wss://my_host.example.com/rtc", {}},
        {"wss://médi.example.com", {}},
        {"ws://media.example.com/rtc", {}},
        {"wss:/", {}},
        {"wss://", {}},
        {"wss://:443", {}},
        {std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto e = signalling_endpoint(c.url, caller);
        if (c.livekit_url) EXPECT_EQ(e, (endpoint::Endpoint{"livekit", *c.livekit_url, false, false})) << *c.url;
        else EXPECT_EQ(e, caller) << c.url.value_or("(none)");
    }

    // authority always carries a port, 443 when the https URL names none; host never has one;
    // host_value keeps a port only when the URL spelled one, so the plain case has equal host and
    // host_value.
    const auto plain = proxy_texts("https://app.example.com");
    EXPECT_EQ(plain.authority, "app.example.com:443");
    EXPECT_EQ(plain.host, "app.example.com");
    EXPECT_EQ(plain.host_value, "app.example.com");
    const auto port = proxy_texts("https://media.example.com:7880");
    EXPECT_EQ(port.authority, "media.example.com:7880");
    EXPECT_EQ(port.host, "media.example.com");
    EXPECT_EQ(port.host_value, "media.example.com:7880");
    // An endpoint under a path: the server is still named by host and port alone.
    const auto path = proxy_texts("https://app.example.com:8443/app/v2");
    EXPECT_EQ(path.authority, "app.example.com:8443");
    EXPECT_EQ(path.host, "app.example.com");
    EXPECT_EQ(path.host_value, "app.example.com:8443");
}

// room_plan turns off auto-subscribe and adaptive stream and asks for 3 join retries in every row.
// Only the exact text "relay" with at least one server selects relay transport, so "Relay" and an
// empty server list stay on all. A missing region prints "?" and a missing policy "all". The
// server count includes STUN entries.
TEST(SessionRules, RoomOptionsAndRouteLine) {
    const IceSrv stun{Urls{std::string("stun:s.example.com:3478")}, std::nullopt, std::nullopt};
    const IceSrv turn{Urls{std::vector<std::string>{"turn:t.example.com:3478?transport=udp", "turns:t.example.com:443"}},
                      "1700000000:user", "secret"};
    struct Case {
        const char* name;
        std::optional<Ice> ice;
        std::size_t servers;
        media::IceTransportPolicy policy;
        std::optional<std::string> route;
    };
    const Case cases[] = {
        {"no ice", std::nullopt, 0, media::IceTransportPolicy::all, std::nullopt},
        {"no servers, relay", Ice{"eu", {}, "relay"}, 0, media::IceTransportPolicy::all, std::nullopt},
        {"relay", Ice{"eu", {turn}, "relay"}, 1, media::IceTransportPolicy::relay,
         "маршрут: регион eu, TURN-серверов 1, политика relay"},
        {"Relay", Ice{"eu", {turn}, "Relay"}, 1, media::IceTransportPolicy::all,
         "маршрут: регион eu, TURN-серверов 1, политика Relay"},
        {"two, no region, no policy", Ice{std::nullopt, {stun, turn}, std::nullopt}, 2, media::IceTransportPolicy::all,
         "маршрут: регион ?, TURN-серверов 2, политика all"},
    };
    for (const auto& c : cases) {
        const RoomPlan plan = room_plan(c.ice);
        EXPECT_FALSE(plan.options.auto_subscribe) << c.name;
        EXPECT_FALSE(plan.options.adaptive_stream) << c.name;
        EXPECT_EQ(plan.options.join_retries, 3u) << c.name;
        EXPECT_EQ(plan.options.ice_servers.size(), c.servers) << c.name;
        EXPECT_EQ(plan.options.ice_transport_policy, c.policy) << c.name;
        EXPECT_EQ(plan.route_line, c.route) << c.name;
    }
    // Server order is kept and a single URL string becomes a one-element list; a server with no
    // username or credential gets empty strings in the options.
    const auto two = room_plan(Ice{std::nullopt, {stun, turn}, std::nullopt}).options.ice_servers;
    EXPECT_EQ(two[0].urls, std::vector<std::string>{"stun:s.example.com:3478"});
    EXPECT_EQ(two[0].username, "");
    EXPECT_EQ(two[0].credential, "");
    EXPECT_EQ(two[1].urls.size(), 2u);
    EXPECT_EQ(two[1].username, "1700000000:user");
    EXPECT_EQ(two[1].credential, "secret");
}

// The label names the hardware encoder when one is present, otherwise the processor text plus the
// hardware error, otherwise the plain processor label. Degradation follows the mode text: "motion"
// maintains frame rate on the processor and resolution with hardware, "detail" maintains
// resolution, and any other text, including "Motion", is balanced.
TEST(SessionRules, LabelsDegradationAndStartLine) {
    using D = media::DegradationPreference;
    const StartReady hardware{"Intel Quick Sync", std::nullopt, 1920, 1080, 60};
    const StartReady hw_error{std::nullopt, "на видеокарте нет аппаратного кодировщика H.264", 1280, 720, 30};
    const StartReady cpu{std::nullopt, std::nullopt, 1280, 720, 30};
    struct Case {
        const StartReady* ready;
        std::string mode, label;
        D degradation;
    };
    const Case cases[] = {
        {&hardware, "motion", "Видеокарта · Intel Quick Sync", D::maintain_resolution},
        {&hw_error, "motion", "Процессор · видеокарта недоступна: на видеокарте нет аппаратного кодировщика H.264",
         D::maintain_framerate},
        {&cpu, "detail", "Процессор · OpenH264 (до 720p30)", D::maintain_resolution},
        {&cpu, "Motion", "Процессор · OpenH264 (до 720p30)", D::balanced},
        {&cpu, "", "Процессор · OpenH264 (до 720p30)", D::balanced},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoder_label(*c.ready), c.label);
        EXPECT_EQ(degradation_for(*c.ready, c.mode), c.degradation) << c.label << " " << c.mode;
    }
    // size() counts UTF-8 bytes, so each Cyrillic letter in the constant counts twice; the check
    // pins the exact constant.
    EXPECT_EQ(std::string(cpu_encoder_label).size(), 44u);

    const std::string label(cpu_encoder_label);
    const std::string unsupported = label + " · без звука трансляции (нет звукового сервера)";
    // The suffix appears only for the flag pair (true, false); (true, true) and (false, false)
    // return the label unchanged.
    EXPECT_EQ(label_with_audio(label, true, false), unsupported);
    EXPECT_EQ(label_with_audio(label, true, true), label);
    EXPECT_EQ(label_with_audio(label, false, false), label);
    // start_line names the build and label and picks the sound word from the same two flags:
    // (true, false) unavailable, (true, true) on, (false, true) off.
    EXPECT_EQ(start_line("6.1.0-18-amd64", unsupported, true, false),
              "старт: Linux 6.1.0-18-amd64, " + unsupported + ", звук: недоступен: нет звукового сервера");
    EXPECT_EQ(start_line("6.1", label, true, true), "старт: Linux 6.1, " + label + ", звук: включён");
    EXPECT_EQ(start_line("6.1", label, false, true), "старт: Linux 6.1, " + label + ", звук: выключен");

    // capture_fps clamps into 5..60, so 0 becomes 5 and 1000 becomes 60.
    EXPECT_EQ(capture_fps(0), 5u);
    EXPECT_EQ(capture_fps(5), 5u);
    EXPECT_EQ(capture_fps(30), 30u);
    EXPECT_EQ(capture_fps(1000), 60u);
    // max_bitrate_bps multiplies kbps by 1000 with a floor of 300000 and returns a 64-bit value,
    // so the u32 maximum gives 4294967295000 without overflow.
    EXPECT_EQ(max_bitrate_bps(2500), 2500000u);
    EXPECT_EQ(max_bitrate_bps(0), 300000u);
    EXPECT_EQ(max_bitrate_bps(4294967295u), 4294967295000ull);
}

// Token, size, fps, kbps and mode always come from the update, while source and url always stay
// from the running share. Encoder, audio and ice are replaced only when the update gives them: an
// empty encoder keeps "cpu", an absent audio keeps true, and an absent ice keeps the running one.
TEST(SessionRules, UpdateMerge) {
    StartArgs running{"w:77", "tok-1", 1920, 1080, 30, 4000, "motion", true, "cpu",
                      Ice{"eu", {}, "relay"}, "wss://media.example.com/rtc"};
    const Ice other{"us", {}, std::nullopt};
    struct Case {
        const char* name;
        UpdateArgs update;
        std::string encoder;
        bool audio;
        std::optional<Ice> ice;
    };
    const Case cases[] = {
        {"keeps", {"tok-2", 1280, 720, 15, 1000, "detail", "", std::nullopt, std::nullopt}, "cpu", true, running.ice},
        {"replaces", {"tok-2", 1280, 720, 15, 1000, "detail", "hw", false, other}, "hw", false, other},
    };
    for (const auto& c : cases) {
        const StartArgs next = merge_update(running, c.update);
        EXPECT_EQ(next.source, "w:77") << c.name;
        EXPECT_EQ(next.url, running.url) << c.name;
        EXPECT_EQ(next.token, "tok-2") << c.name;
        EXPECT_EQ(next.width, 1280u) << c.name;
        EXPECT_EQ(next.height, 720u) << c.name;
        EXPECT_EQ(next.fps, 15u) << c.name;
        EXPECT_EQ(next.kbps, 1000u) << c.name;
        EXPECT_EQ(next.mode, "detail") << c.name;
        EXPECT_EQ(next.encoder, c.encoder) << c.name;
        EXPECT_EQ(next.audio, c.audio) << c.name;
        EXPECT_EQ(next.ice, c.ice) << c.name;
    }
}

}  // namespace
}  // namespace quorl::share

/*
 * Checks the choice rule against a table of probe passes, the sticky limit at its arithmetic
 * edges, the exact JSON text of the endpoints answer and how probe reports map to results. The ok,
 * offline and untrusted helpers give each result the fingerprint "pin-" plus its id, so entries
 * stay distinguishable.
 */
#include <gtest/gtest.h>

#include "connect/endpoint/endpoint_choice.h"
#include "connect/endpoint/endpoint_commands.h"

namespace quorl::endpoint {
namespace {

ProbeResult ok(const char* id, std::uint32_t ms, bool fallback = false) {
    return ProbeResult{id, "pin-" + std::string(id), ms, ProbeStatus::ok, fallback};
}
ProbeResult offline(const char* id, bool fallback = false) {
    return ProbeResult{id, "", std::nullopt, ProbeStatus::offline, fallback};
}
ProbeResult untrusted(const char* id, bool fallback = false) {
    return ProbeResult{id, "pin-" + std::string(id), std::nullopt, ProbeStatus::untrusted, fallback};
}

TEST(EndpointChoice, RuleTable) {
    using Opt = std::optional<std::string>;
    struct Case {
        const char* what;
        std::vector<ProbeResult> results;
        Opt preferred, last, excluded;
        Opt chosen;  // the id chosen, none for no choice
        // Zero means the index is not checked; a case needs one only when ids repeat.
        std::size_t index = 0;
    };
    // Fastest 100 gives 150 + 40 = 190, so 190 stays and 191 loses; fastest 0 gives 40. For the
    // repeated last id, only the first "l" counts: at 300 ms it is above 190, so "a" wins and the
    // later 110 ms "l" is never weighed. In the overflow pair, 3 × 1431655766 does not fit in 32
    // bits, so the limit saturates at 2147483687 and one millisecond more loses.
    const Case cases[] = {
        {"last within 3/2+40 of the fastest stays", {ok("a", 100), ok("b", 130)}, {}, "b", {}, "b"},
        {"last at the limit stays", {ok("a", 100), ok("b", 190)}, {}, "b", {}, "b"},
        {"last beyond the limit loses", {ok("a", 100), ok("b", 191)}, {}, "b", {}, "a"},
        {"last much slower loses", {ok("a", 100), ok("b", 200)}, {}, "b", {}, "a"},
        {"fastest at 0 ms: limit 40", {ok("a", 0), ok("b", 40)}, {}, "b", {}, "b"},
        {"fastest at 0 ms: 41 loses", {ok("a", 0), ok("b", 41)}, {}, "b", {}, "a"},
        {"equal latencies: earlier wins", {ok("a", 50), ok("b", 50)}, {}, {}, {}, "a"},
        {"strictly faster later wins", {ok("a", 50), ok("b", 49)}, {}, {}, {}, "b"},
        {"only the fallback works", {offline("a"), ok("f", 10, true)}, {}, {}, {}, "f"},
        {"fallback only when nothing else works", {ok("f", 1, true), ok("a", 300)}, {}, {}, {}, "a"},
        {"preferred fallback beats a faster endpoint", {ok("a", 5), ok("f", 500, true)}, "f", {}, {}, "f"},
        {"preferred wins whatever its latency", {ok("a", 5), ok("b", 4000)}, "b", "a", {}, "b"},
        {"last naming a fallback is not in the pool", {ok("a", 100), ok("f", 10, true)}, {}, "f", {}, "a"},
        {"preferred but untrusted: the usual rule", {untrusted("p"), ok("a", 100), ok("b", 50)}, "p", {}, {}, "b"},
        {"preferred but offline, last stays", {offline("p"), ok("a", 100), ok("b", 120)}, "p", "b", {}, "b"},
        {"last offline: the fastest", {offline("b"), ok("a", 100), ok("c", 90)}, {}, "b", {}, "c"},
        {"nothing works", {offline("a"), untrusted("b")}, {}, {}, {}, {}},
        {"empty pass", {}, "a", "a", {}, {}},
        {"excluded endpoint is left out", {ok("a", 10), ok("b", 100)}, {}, {}, "a", "b"},
        {"excluded preferred is left out", {ok("a", 10), ok("b", 100)}, "a", "a", "a", "b"},
        {"excluded only worker: nothing", {ok("a", 10), offline("b")}, {}, {}, "a", {}},
        {"first of a repeated preferred id", {ok("a", 10), ok("p", 30), ok("p", 20)}, "p", {}, {}, "p", 1},
        {"first of a repeated last id", {ok("a", 100), ok("l", 300), ok("l", 110)}, {}, "l", {}, "a"},
        {"limit saturates when 3x overflows",
         {ok("a", 1431655766), ok("b", 2147483687)}, {}, "b", {}, "b"},
        {"saturated limit still bounds",
         {ok("a", 1431655766), ok("b", 2147483688)}, {}, "b", {}, "a"},
    };
    for (const auto& c : cases) {
        auto picked = pick_result(c.results, c.preferred, c.last, c.excluded);
        // A case without a chosen id expects no pick at all.
        if (!c.chosen) {
            EXPECT_FALSE(picked) << c.what;
            continue;
        }
        // ASSERT ends the test here, because dereferencing an empty pick below would be invalid.
        ASSERT_TRUE(picked) << c.what;
        EXPECT_EQ(c.results[*picked].id, *c.chosen) << c.what;
        if (c.index) {
            EXPECT_EQ(*picked, c.index) << c.what;
        }
    }
}

TEST(EndpointChoice, StickyLimit) {
    EXPECT_EQ(sticky_limit(0), 40u);
    EXPECT_EQ(sticky_limit(100), 190u);
    EXPECT_EQ(sticky_limit(101), 191u);  // 303 / 2 = 151, + 40
    // 1431655764 × 3 = 4294967292, which halves to 2147483646, plus 40.
    EXPECT_EQ(sticky_limit(1431655764), 2147483686u);
    EXPECT_EQ(sticky_limit(1431655765), 2147483687u);  // 3x still fits
    EXPECT_EQ(sticky_limit(1431655766), 2147483687u);  // 3x overflows
    EXPECT_EQ(sticky_limit(4294967295u), 2147483687u);
}

TEST(EndpointAnswers, CompactTextInTheirOrder) {
    // dump() with no indent gives compact text, and ordered_json keeps the members in insertion
    // order.
    EXPECT_EQ(endpoints_answer({ok("ru-1", 41), offline("ru-1-ip", true)}, "ru-1", std::nullopt).dump(),
              R"({"list":[{"id":"ru-1","state":"ok","ms":41},{"id":"ru-1-ip","state":"offline","ms":null}],)"
              R"("current":"ru-1","preferred":null})");
    // Passing false for ensure_ascii keeps "ё" as raw UTF-8 in the text; the id shows that an
    // embedded quote is escaped.
    EXPECT_EQ(endpoints_answer({untrusted("a\"b")}, "x", "ё").dump(-1, ' ', false),
              R"({"list":[{"id":"a\"b","state":"untrusted","ms":null}],"current":"x","preferred":"ё"})");
    // One untrusted result among offline ones makes the whole pass untrusted.
    EXPECT_EQ(failed_pass_status({offline("a"), untrusted("b"), offline("c")}), "untrusted");
    EXPECT_EQ(failed_pass_status({offline("a")}), "offline");
    EXPECT_EQ(failed_pass_status({}), "offline");
}

TEST(ProbePass, OutcomeMapping) {
    // Both pin and fallback are set on the endpoint, so every outcome must carry the fallback
    // flag.
    const Endpoint e{"e", "https://h", true, true};
    auto offline_err = probe_result_of(e, Result<pin::ProbeReport>(fail("Сервер недоступен: x")));
    EXPECT_EQ(offline_err, (ProbeResult{"e", "", std::nullopt, ProbeStatus::offline, true}));
    // An untrusted key keeps its pin but loses the latency.
    auto untrusted_r = probe_result_of(e, pin::ProbeReport{"P", false, false, 12});
    EXPECT_EQ(untrusted_r, (ProbeResult{"e", "P", std::nullopt, ProbeStatus::untrusted, true}));
    auto not_api = probe_result_of(e, pin::ProbeReport{"P", true, false, 12});
    // Trusted but not the API: offline, with neither pin nor latency.
    EXPECT_EQ(not_api, (ProbeResult{"e", "", std::nullopt, ProbeStatus::offline, true}));
    auto good = probe_result_of(e, pin::ProbeReport{"P", true, true, 12});
    EXPECT_EQ(good, (ProbeResult{"e", "P", 12u, ProbeStatus::ok, true}));
}

}  // namespace
}  // namespace quorl::endpoint

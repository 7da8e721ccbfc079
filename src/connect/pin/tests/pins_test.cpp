/*
 * Checks that load_pins rereads the test pin variable on every call, splitting and trimming its
 * value. Also checks that Pinned and Capture report their state through describe, including after
 * Capture has refused a check.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "connect/pin/capture.h"
#include "connect/pin/pinned.h"
#include "connect/pin/pins.h"

namespace quorl::pin {
namespace {

TEST(Pins, LoadPinsReadsTheVariableOnEveryCall) {
    ::unsetenv(kTestPinsVar);
    // With the variable unset, the list holds only the built-in pin, whose length is fixed at 44
    // characters.
    EXPECT_EQ(load_pins(), PinList{std::string(kBuiltinPin)});
    EXPECT_EQ(kBuiltinPin.size(), 44u);
    struct Case {
        const char* value;
        PinList want;
    };
    // A value that is set but empty gives an empty list, not the built-in pin. Values are split on
    // commas, Unicode spaces are trimmed as well as ASCII ones, and empty entries are dropped.
    const Case cases[] = {
        {"", {}},
        {"a , ,b,", {"a", "b"}},
        {" x ", {"x"}},
        {",,,", {}},
        {"\u00A0p1\u3000,p2\u2028", {"p1", "p2"}},
        {"B,a,B", {"B", "a", "B"}},  // order and repeats kept, case kept
        {"\xff", {std::string(kBuiltinPin)}},  // not valid Unicode: the built-in pin
    };
    for (const auto& c : cases) {
        ::setenv(kTestPinsVar, c.value, 1);
        EXPECT_EQ(load_pins(), c.want) << c.value;
    }
    ::unsetenv(kTestPinsVar);
    EXPECT_EQ(load_pins(), PinList{std::string(kBuiltinPin)});
}

TEST(Pins, VerifiersDescribeThemselves) {
    EXPECT_EQ(Pinned({"a=", "b="}).describe(), "Pinned { pins: [\"a=\", \"b=\"] }");
    EXPECT_EQ(Pinned({}).describe(), "Pinned { pins: [] }");

    Capture bare(nullptr);
    EXPECT_EQ(bare.describe(), "Capture { cert: None, inner: None, rejected: false }");
    auto inner = std::make_shared<Pinned>(PinList{"p"});
    Capture delegating(inner);
    const Bytes cert = {0x30, 0x00};
    tls::CertCheck check{cert, {}, {"localhost", false}, {}, std::chrono::system_clock::now()};
    // The inner Pinned holds only "p", so the check fails with the mismatch text, and Capture
    // still records the two bytes and the refusal.
    EXPECT_EQ(delegating.verify_server_cert(check).error(), kPinMismatchText);
    EXPECT_EQ(delegating.describe(),
              "Capture { cert: Some(2 bytes), inner: Some(Pinned { pins: [\"p\"] }), rejected: true }");
}

}  // namespace
}  // namespace quorl::pin

/*
 * Checks the endpoint list's text form, the environment variable that may replace the built-in
 * list, the coded main entry and the current endpoint's choice. Tests that set kTestEndpointsVar
 * in the process environment unset it before they end. The last test leaves a current endpoint
 * set, and nothing here clears it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "connect/endpoint/builtin_endpoints.h"
#include "connect/endpoint/endpoint.h"

namespace quorl::endpoint {
namespace {

// The two entries the built-in list is expected to hold, in this order. Only the IP-address entry
// has both flags set.
const Endpoint kRu1{"ru-1", "https://chat.quorl.example", false, false};
const Endpoint kRu1Ip{"ru-1-ip", "https://203.0.113.10:8443", true, true};

TEST(EndpointList, ParsesTheTextForm) {
    struct Case {
        std::string text;
        std::vector<Endpoint> want;
    };
    const Case cases[] = {
        {"a=https://h,b=http://h", {{"a", "https://h"}}},
        {" a = https://h/ # pin ", {}},
        {" a = https://h/#pin#fallback ", {{"a", "https://h", true, true}}},
        {"a=https://h///", {{"a", "https://h"}}},
        {"a=https://h/ #pin", {{"a", "https://h/ ", true, false}}},
        {"a=https://h#PIN", {}},
        {"a=https://h#", {}},
        {"a=https://h##pin", {}},
        {"a=https://h#pin#other", {}},
        {"a=https://h#fallback#pin#pin", {{"a", "https://h", true, true}}},
        {"=https://h", {}},
        {"https://h", {}},
        {"a==https://h", {}},
        {"a=https://h?q=1", {{"a", "https://h?q=1"}}},
        {"a=https://", {{"a", "https:"}}},
        {"a=HTTPS://h", {}},
        {"a=https:/", {}},
        {"a=https://h,a=https://h2", {{"a", "https://h"}, {"a", "https://h2"}}},
        {",,a=https://h,,", {{"a", "https://h"}}},
        {"\u00A0a\u3000=\u2003https://h\u2028", {{"a", "https://h"}}},
        {"", {}},
    };
    // The whole result is compared, so order and duplicates count. The streamed text names a
    // failing case.
    for (const auto& c : cases) EXPECT_EQ(parse_endpoint_list(c.text), c.want) << c.text;
}

TEST(EndpointList, VariableReplacesTheBuiltInListOnlyWhenItYieldsAnEntry) {
    ::unsetenv(kTestEndpointsVar);
    const std::vector<Endpoint> builtin = {kRu1, kRu1Ip};
    EXPECT_EQ(endpoint_list(), builtin);
    // Texts that yield no entry leave the built-in list in force: empty, blank, only commas, only
    // a non-https entry, or a byte that is not valid UTF-8.
    for (const char* empty : {"", "   ", ",,,", "b=http://h", "\xff"}) {
        ::setenv(kTestEndpointsVar, empty, 1);
        EXPECT_EQ(endpoint_list(), builtin) << empty;
    }
    ::setenv(kTestEndpointsVar, "x=https://127.0.0.1:8443#pin, y=https://h", 1);
    // A text with a usable entry replaces the list entirely. The space before y is trimmed, and
    // x's #pin sets only the first flag.
    EXPECT_EQ(endpoint_list(), (std::vector<Endpoint>{{"x", "https://127.0.0.1:8443", true, false}, {"y", "https://h"}}));
    ::unsetenv(kTestEndpointsVar);
}

// Judging by the test's name and cases, the coded entry is named main and is pinned only when its
// URL names an address; kMainAddress gives the built-in host unpinned.
TEST(EndpointList, CodedEntryIsPinnedOnlyForAnAddress) {
    EXPECT_EQ(coded_main_endpoint(kMainAddress), (Endpoint{"main", "https://chat.quorl.example", false, false}));
    EXPECT_TRUE(coded_main_endpoint("https://https://203.0.113.10:8443/x").pin);
    EXPECT_FALSE(coded_main_endpoint("https://[::1]:8443").pin);  // cut at the first ':'
}

TEST(EndpointList, CurrentEndpointFollowsTheListUntilOneIsApplied) {
    ::setenv(kTestEndpointsVar, "first=https://one,second=https://two", 1);
    EXPECT_EQ(current_endpoint().id, "first");
    EXPECT_FALSE(lock_current_endpoint().slot());  // asking does not fill the slot
    ::unsetenv(kTestEndpointsVar);
    // The list is read again on each call: with the variable gone, the answer is the built-in
    // list's first entry.
    EXPECT_EQ(current_endpoint(), kRu1);

    set_current_endpoint({"second", "https://two"});
    ::setenv(kTestEndpointsVar, "first=https://one", 1);
    // Once set_current_endpoint has filled the slot, it wins over the list even after the list
    // changes.
    EXPECT_EQ(current_endpoint(), (Endpoint{"second", "https://two"}));
    ::unsetenv(kTestEndpointsVar);
}

}  // namespace
}  // namespace quorl::endpoint

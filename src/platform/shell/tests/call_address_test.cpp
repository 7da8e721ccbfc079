#include "platform/shell/call_address.h"

#include <gtest/gtest.h>

#include "platform/shell/call_limits.h"

namespace quorl::shell {
namespace {

constexpr std::uint64_t MiB = 1u << 20;

std::string query(const std::string& size, const std::string& part, const std::string& parts) {
    return "doc=0f3a&name=core%3Awindow%7Cminimize&id=7&kind=json&size=" + size + "&part=" + part + "&parts=" + parts;
}

TEST(CallAddress, ReadsWhatTheChannelSends) {
    auto a = parse_call_address("doc=0f3a&name=core%3Awindow%7Cminimize&id=7&kind=bytes&size=3&part=0&parts=1");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->token, "0f3a");
    EXPECT_EQ(a->name, "core:window|minimize");
    EXPECT_EQ(a->id, "7");
    EXPECT_TRUE(a->is_bytes);
    EXPECT_EQ(a->size, 3u);
    EXPECT_EQ(a->part, 0u);
    EXPECT_EQ(a->parts, 1u);
    // Keys in any order; a name of any bytes, '+' and '&' included, as encodeURIComponent writes it.
    auto b = parse_call_address("parts=1&part=0&size=2&kind=json&id=1&name=a%2Bb%26c%20%D0%B4&doc=d");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->name, "a+b&c \xD0\xB4");
    EXPECT_FALSE(b->is_bytes);
    EXPECT_EQ(parse_events_address("doc=0f3a"), "0f3a");
}

TEST(CallAddress, RefusesAnythingElse) {
    const char* refused[] = {
        "",
        "doc=d&name=x&id=1&kind=json&size=2&part=0",                    // a key missing
        "doc=d&name=x&id=1&kind=json&size=2&part=0&parts=1&doc=e",      // a key twice
        "doc=d&name=x&id=1&kind=json&size=2&part=0&parts=1&extra=1",    // an unknown key
        "doc=d&name=x&id=1&kind=json&size=2&part=0&parts=1&",           // an empty item
        "doc=d&name=&id=1&kind=json&size=2&part=0&parts=1",             // no name
        "doc=&name=x&id=1&kind=json&size=2&part=0&parts=1",             // no token
        "doc=d%26id%3D2&name=x&id=1&kind=json&size=2&part=0&parts=1",   // a token of other characters
        "doc=d&name=x%2&id=1&kind=json&size=2&part=0&parts=1",          // a broken escape
        "doc=d&name=x%zz&id=1&kind=json&size=2&part=0&parts=1",
        "doc=d&name=x&id=one&kind=json&size=2&part=0&parts=1",
        "doc=d&name=x&id=1&kind=text&size=2&part=0&parts=1",
        "doc=d&name=x&id=1&kind=json&size=+2&part=0&parts=1",
        "doc=d&name=x&id=1&kind=json&size=-2&part=0&parts=1",
        "doc=d&name=x&id=1&kind=json&size=99999999999999999999&part=0&parts=1",
    };
    for (const char* q : refused) EXPECT_FALSE(parse_call_address(q)) << q;
    const std::string long_token(65, 'a');
    EXPECT_FALSE(parse_call_address("doc=" + long_token + "&name=x&id=1&kind=json&size=2&part=0&parts=1"));
    EXPECT_TRUE(parse_call_address("doc=" + long_token.substr(1) + "&name=x&id=1&kind=json&size=2&part=0&parts=1"));
    EXPECT_FALSE(parse_events_address(""));
    EXPECT_FALSE(parse_events_address("doc=d&doc=e"));
    EXPECT_FALSE(parse_events_address("doc=d&x=1"));
}

// A call comes in exactly as many parts as the channel splits its size into, each carrying its
// share; a request that claims to carry more (a single part of several MiB, a part beyond the
// last) is no call.
TEST(CallAddress, PartsFollowTheSize) {
    struct Case {
        std::uint64_t size;
        unsigned part, parts;
        std::uint64_t args_length;  // 0 with parts 0: refused
    } cases[] = {
        {0, 0, 1, 0},
        {2, 0, 1, 4},
        {MiB, 0, 1, (MiB + 2) / 3 * 4},
        {MiB + 1, 0, 2, (MiB + 2) / 3 * 4},
        {MiB + 1, 1, 2, 4},
        {kMaxCallArgsBytes, 7, 8, (MiB + 2) / 3 * 4},
        {kMaxCallArgsBytes + 1, 0, 1, 0},  // over the bound: sent without its arguments
        {64 * MiB, 0, 1, 0},
    };
    for (const auto& c : cases) {
        auto a = parse_call_address(query(std::to_string(c.size), std::to_string(c.part), std::to_string(c.parts)));
        ASSERT_TRUE(a) << c.size << " " << c.part << "/" << c.parts;
        EXPECT_EQ(part_args_length(*a), c.args_length) << c.size << " " << c.part;
    }
    struct Bad {
        std::uint64_t size;
        unsigned part, parts;
    } bad[] = {
        {2 * MiB, 0, 1},             // two parts' worth in one
        {kMaxCallArgsBytes, 0, 1},
        {MiB + 1, 2, 2},             // a part beyond the last
        {MiB + 1, 0, 3},
        {kMaxCallArgsBytes + 1, 0, 9},
        {2, 0, 0},
    };
    for (const auto& b : bad)
        EXPECT_FALSE(parse_call_address(query(std::to_string(b.size), std::to_string(b.part), std::to_string(b.parts))))
            << b.size << " " << b.part << "/" << b.parts;
}

}  // namespace
}  // namespace quorl::shell

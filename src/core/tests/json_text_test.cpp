/*
 * Tests parse_json_strict on several inputs: what text counts as exactly one JSON value; how
 * repeated keys are kept, in order, under names of their own; that megabyte-sized objects with one
 * repeated key or with distinct keys parse whole; that keys spelling a marker collide with
 * nothing; and that nesting past kMaxJsonDepth fails with its fixed text.
 */
#include "core/json_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorl {
namespace {

TEST(StrictJson, AcceptsOnlyOneValueWithJsonWhitespace) {
    EXPECT_TRUE(parse_json_strict(" {\"a\": 1} \t\r\n").ok());
    EXPECT_FALSE(parse_json_strict("{\"a\": 1} x").ok());
    EXPECT_FALSE(parse_json_strict("{\"a\": 1,}").ok());
    EXPECT_FALSE(parse_json_strict("").ok());
    // Byte 0xFF never occurs in UTF-8, so the string value is refused.
    EXPECT_FALSE(parse_json_strict("\"\xff\"").ok());  // not UTF-8
}

TEST(StrictJson, KeepsEveryOccurrenceOfARepeatedKey) {
    auto v = parse_json_strict(R"({"k": 1, "k": 2, "k": 3})");
    ASSERT_TRUE(v.ok());
    // The first occurrence keeps the plain key, so "k" reads 1 and only the two later occurrences
    // count as duplicates.
    EXPECT_EQ((*v)["k"], 1);
    int dups = 0;
    for (auto it = v->begin(); it != v->end(); ++it)
        if (duplicate_key_of(it.key()) == "k") ++dups;
    EXPECT_EQ(dups, 2);
    EXPECT_TRUE(duplicate_key_of("k").empty());
}

TEST(StrictJson, AMegabyteOfOneRepeatedKeyKeepsEveryOccurrence) {
    std::string text = "{";
    int n = 0;
    // Builds {"key":0,"key":1,...} until the text reaches 1 MiB; n ends as the member count.
    for (; text.size() < (1u << 20); ++n) text += (n ? ",\"key\":" : "\"key\":") + std::to_string(n);
    text += "}";
    auto v = parse_json_strict(text);
    ASSERT_TRUE(v.ok()) << v.error();
    // One member per occurrence shows that no repeat was merged into another.
    ASSERT_EQ(v->size(), std::size_t(n));
    EXPECT_EQ((*v)["key"], 0);
    // In order of appearance, each under a name of its own.
    int i = 0;
    std::set<std::string> names;
    for (auto it = v->begin(); it != v->end(); ++it, ++i) {
        EXPECT_EQ(it.value(), i);
        if (i > 0) EXPECT_EQ(duplicate_key_of(it.key()), "key");
        names.insert(it.key());
    }
    // n distinct names show that every later occurrence got a marker of its own.
    EXPECT_EQ(names.size(), std::size_t(n));
}

TEST(StrictJson, AMegabyteOfDistinctKeysReadsAsAPlainObject) {
    std::string text = "{";
    int n = 0;
    for (; text.size() < (1u << 20); ++n) text += (n ? ",\"k" : "\"k") + std::to_string(n) + "\":" + std::to_string(n);
    text += "}";
    auto v = parse_json_strict(text);
    ASSERT_TRUE(v.ok()) << v.error();
    ASSERT_EQ(v->size(), std::size_t(n));
    int i = 0;
    for (auto it = v->begin(); it != v->end(); ++it, ++i) {
        EXPECT_EQ(it.key(), "k" + std::to_string(i));
        EXPECT_EQ(it.value(), i);
    }
}

// Keys that spell a marker themselves never hide an occurrence, in small objects and in objects
// large enough to get an index of their names.
TEST(StrictJson, KeysThatLookLikeMarkersLoseNothing) {
    const std::string marker = R"("\u0000dup\u0000k")", second = R"("\u0000dup\u0000k\u00001")";
    const std::string bodies[] = {
        R"("k":1,"k":2,)" + marker + ":3," + second + R"(:4,"k":5)",
        marker + ":1," + second + R"(:2,"k":3,"k":4,"k":5,)" + marker + ":6",
    };
    std::string padding;
    // The 20 extra members take each body past the small-object case.
    for (int i = 0; i < 20; ++i) padding += ",\"p" + std::to_string(i) + "\":0";
    for (const std::string& pad : {std::string(), padding}) {
        for (const std::string& body : bodies) {
            // Each body's last value is its member count; the first body ends with "k":5, so it
            // has 5 members.
            const int occurrences = body.back() - '0';
            auto v = parse_json_strict("{" + body + pad + "}");
            ASSERT_TRUE(v.ok()) << body;
            ASSERT_EQ(v->size(), std::size_t(occurrences) + (pad.empty() ? 0 : 20)) << body;
            std::set<std::string> names;
            std::set<int> values;
            for (auto it = v->begin(); it != v->end(); ++it) {
                names.insert(it.key());
                // Padding keys start with 'p', while the others start with 'k' or NUL, so only the
                // padding is left out.
                if (it.key()[0] != 'p') values.insert(it.value().get<int>());
            }
            EXPECT_EQ(names.size(), v->size()) << body;
            // Distinct values 1..n mean that no occurrence was overwritten by a colliding name.
            EXPECT_EQ(values.size(), std::size_t(occurrences)) << body;  // 1..n, each kept once
        }
    }
}

TEST(StrictJson, NestingIsBounded) {
    auto nested = [](std::size_t depth, const char* open, const char* close) {
        std::string s;
        for (std::size_t i = 0; i < depth; ++i) s += open;
        s += "1";
        for (std::size_t i = 0; i < depth; ++i) s += close;
        return s;
    };
    // Exactly kMaxJsonDepth levels is accepted; one level more is refused below.
    EXPECT_TRUE(parse_json_strict(nested(kMaxJsonDepth, "[", "]")).ok());
    EXPECT_TRUE(parse_json_strict(nested(kMaxJsonDepth, "{\"a\":", "}")).ok());
    const std::string deep[] = {nested(kMaxJsonDepth + 1, "[", "]"), nested(kMaxJsonDepth + 1, "{\"a\":", "}"),
                                std::string(1u << 20, '['), nested(1u << 18, "[{\"a\":", "}]")};
    for (const auto& text : deep) {
        auto v = parse_json_strict(text);
        ASSERT_FALSE(v.ok());
        EXPECT_EQ(v.error(), "JSON nested deeper than 128 levels");
    }
}

}  // namespace
}  // namespace quorl

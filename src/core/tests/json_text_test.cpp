#include "core/json_text.h"

#include <gtest/gtest.h>

namespace quorl {
namespace {

TEST(StrictJson, AcceptsOnlyOneValueWithJsonWhitespace) {
    EXPECT_TRUE(parse_json_strict(" {\"a\": 1} \t\r\n").ok());
    EXPECT_FALSE(parse_json_strict("{\"a\": 1} x").ok());
    EXPECT_FALSE(parse_json_strict("{\"a\": 1,}").ok());
    EXPECT_FALSE(parse_json_strict("").ok());
    EXPECT_FALSE(parse_json_strict("\"\xff\"").ok());  // not UTF-8
}

TEST(StrictJson, KeepsEveryOccurrenceOfARepeatedKey) {
    auto v = parse_json_strict(R"({"k": 1, "k": 2, "k": 3})");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ((*v)["k"], 1);
    int dups = 0;
    for (auto it = v->begin(); it != v->end(); ++it)
        if (duplicate_key_of(it.key()) == "k") ++dups;
    EXPECT_EQ(dups, 2);
    EXPECT_TRUE(duplicate_key_of("k").empty());
}

}  // namespace
}  // namespace quorl

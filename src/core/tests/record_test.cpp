/*
 * Tests decode and encode with two sample records. Inner's members are required except its
 * optional path; Outer's members all default to the values of Outer{}. A table of texts checks the
 * accepted forms and the exact failure texts. Further tests check where values land, that unsigned
 * members accept numbers held as signed, and that encode keeps field order.
 */
#include "core/record.h"

#include <gtest/gtest.h>

namespace quorl {

struct Inner {
    std::string exe;
    std::optional<std::string> path;
    std::string name;
};
template <>
struct RecordSpec<Inner> {
    static constexpr const char* name = "Inner";
    static auto fields() {
        return std::tuple{field("exe", &Inner::exe), field("path", &Inner::path), field("name", &Inner::name)};
    }
};

struct Outer {
    bool flag = true;
    std::uint32_t count = 7;
    std::vector<Inner> items;
    std::optional<std::string> note;
};
template <>
struct RecordSpec<Outer> {
    static constexpr const char* name = "Outer";
    static auto fields() {
        return std::tuple{field("flag", &Outer::flag, Presence::defaulted),
                          field("count", &Outer::count, Presence::defaulted),
                          field("items", &Outer::items, Presence::defaulted),
                          field("note", &Outer::note, Presence::defaulted)};
    }
};

namespace {

// A parse failure and a decode failure both reach the caller as one Result.
Result<Outer> read(const char* text) {
    auto v = parse_json_strict(text);
    if (!v) return std::move(v).take_error();
    return decode<Outer>(*v);
}

struct Case {
    const char* text;
    const char* error;  // empty: accepted
};

TEST(RecordDecoder, FormsAndErrors) {
    // Inner's array form needs all three elements because none is defaulted. Outer's array form
    // accepts any prefix of its four fields because every one is defaulted.
    const Case cases[] = {
        {R"({})", ""},
        {R"([])", ""},
        {R"({"flag": false, "other": {"x": [1, 2]}})", ""},
        {R"({"other": 1, "other": 2})", ""},  // unknown members are skipped even when repeated
        {R"([false, 3])", ""},
        {R"({"flag": true, "flag": false})", "duplicate field `flag`"},
        {R"([true, 1, [], null, 5])", "invalid length 5, expected fewer elements in array"},
        {R"({"flag": "yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"flag": null})", "invalid type: null, expected a boolean"},
        {R"({"count": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"count": -1})", "invalid value: integer `-1`, expected u32"},
        {R"({"count": 3.5})", "invalid type: floating point `3.5`, expected u32"},
        {R"({"count": "3"})", "invalid type: string \"3\", expected u32"},
        {R"({"items": {}})", "invalid type: map, expected a sequence"},
        {R"({"items": [{"exe": "a.exe"}]})", "missing field `name`"},
        {R"({"items": [["a.exe", null]]})", "invalid length 2, expected struct Inner with 3 elements"},
        {R"({"items": [["a.exe", null, "A", 1]]})", "invalid length 4, expected fewer elements in array"},
        {R"({"items": [{"exe": "a", "name": "b", "exe": "c"}]})", "duplicate field `exe`"},
        {R"({"items": [7]})", "invalid type: integer `7`, expected struct Inner"},
        {R"("text")", "invalid type: string \"text\", expected struct Outer"},
    };
    for (const auto& c : cases) {
        auto r = read(c.text);
        // An empty expected text means the case must succeed.
        if (*c.error == '\0') {
            EXPECT_TRUE(r.ok()) << c.text << " -> " << (r ? "" : r.error());
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
}

TEST(RecordDecoder, ValuesLandInTheirMembers) {
    // The first Inner is in array form with a null path; the second is in object form with its
    // members in another order.
    auto r = read(R"([false, 4294967295, [["a.exe", null, "A"], {"name": "B", "exe": "b.exe", "path": "c:\\b.exe"}]])");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(r->flag);
    EXPECT_EQ(r->count, 4294967295u);
    ASSERT_EQ(r->items.size(), 2u);
    EXPECT_EQ(r->items[0].exe, "a.exe");
    EXPECT_FALSE(r->items[0].path);
    EXPECT_EQ(r->items[1].path.value(), "c:\\b.exe");
    EXPECT_FALSE(r->note);

    // "[]" leaves every defaulted member at Outer{}'s value: flag true, count 7.
    auto defaults = read("[]");
    ASSERT_TRUE(defaults.ok());
    EXPECT_TRUE(defaults->flag);
    EXPECT_EQ(defaults->count, 7u);
}

TEST(RecordDecoder, UnsignedFromValuesBuiltInCode) {
    // nlohmann stores a literal 3 as a signed number; it is still a valid u32.
    EXPECT_EQ(decode<std::uint32_t>(json(3)).value(), 3u);
    // 4294967295 is the u32 maximum and is accepted; 4294967296, one above it, is refused.
    EXPECT_EQ(decode<std::uint32_t>(json(std::int64_t{4294967295})).value(), 4294967295u);
    EXPECT_EQ(decode<std::uint32_t>(json(std::int64_t{4294967296})).error(),
              "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(decode<std::uint32_t>(json(-1)).error(), "invalid value: integer `-1`, expected u32");
}

TEST(RecordDecoder, EncodeKeepsFieldOrderAndNulls) {
    Outer o;
    o.items.push_back(Inner{"x.exe", std::nullopt, "X"});
    // Members come out in fields() order, and each empty optional (path, note) is written as null.
    EXPECT_EQ(encode(o).dump(),
              R"({"flag":true,"count":7,"items":[{"exe":"x.exe","path":null,"name":"X"}],"note":null})");
}

}  // namespace
}  // namespace quorl

/*
 * Exercises parse_vdf and the VdfNode lookups on inline text. The cases cover nesting with
 * case-blind keys, a leading byte-order mark, comments and repeated keys. They also cover escapes,
 * bare tokens and bracketed conditions, along with the structural faults and the depth limit that
 * make a whole text unreadable.
 */
#include <gtest/gtest.h>

#include "platform/steam/vdf.h"

using namespace quorl::steam;

TEST(Vdf, ReadsNestedBlocksIgnoringCase) {
    auto root = parse_vdf(
        "\xEF\xBB\xBF\"Registry\"\n{\n\t\"HKCU\"\n\t{\n\t\t\"Software\" { \"Valve\" { \"Steam\" {\n"
        "\t\t\t\"SteamPath\"\t\t\"/home/u/.local/share/Steam\"\n"
        "\t\t\t\"RunningAppID\"\t\"570\"  // running now\n"
        "\t\t\t\"Apps\" { \"570\" { \"name\" \"Dota 2\" \"name\" \"second\" } }\n"
        "\t\t} } }\n\t}\n}\n");
    ASSERT_TRUE(root);
    const VdfNode* steam = root->child("registry");
    for (const char* k : {"hkcu", "SOFTWARE", "valve", "steam"}) {
        ASSERT_TRUE(steam) << k;
        steam = steam->child(k);
    }
    ASSERT_TRUE(steam);
    EXPECT_EQ(steam->text("steampath"), "/home/u/.local/share/Steam");
    EXPECT_EQ(steam->text("RunningAppID"), "570");
    EXPECT_FALSE(steam->text("Apps"));    // a block is not a text
    EXPECT_FALSE(steam->child("SteamPath"));  // a text is not a block
    const VdfNode* app = steam->child("Apps")->child("570");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->text("Name"), "Dota 2");  // the first of repeated keys
}

TEST(Vdf, EscapesBareTokensAndConditions) {
    auto root = parse_vdf(R"("a" "C:\\Games\\x" "b" "say \"hi\"\tthere\q" bare value "c" "1" [$WIN32] "d" { } )");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->text("a"), "C:\\Games\\x");
    // \q is no known escape, so the backslash is kept and the q follows it.
    EXPECT_EQ(root->text("b"), "say \"hi\"\tthere\\q");
    // The unquoted tokens bare and value each end at whitespace.
    EXPECT_EQ(root->text("bare"), "value");
    // The [$WIN32] after "1" is skipped, so "d" is read as the next key.
    EXPECT_EQ(root->text("c"), "1");
    ASSERT_TRUE(root->child("d"));
    EXPECT_TRUE(root->child("d")->entries.empty());
}

TEST(Vdf, StructuralFaultsMakeTheTextUnreadable) {
    for (const char* bad : {"\"a\" {", "\"a\" \"b", "}", "\"a\" { \"b\" \"c\" } }", "\"key-without-value\"",
                            "\"a\" [$X", "\"a\" {{}}"}) {
        EXPECT_FALSE(parse_vdf(bad)) << bad;
    }
    // Empty text, or text that is only a comment, is a valid empty root.
    EXPECT_TRUE(parse_vdf(""));
    EXPECT_TRUE(parse_vdf("// only a comment"));
    std::string deep;
    for (int i = 0; i < 64; ++i) deep += "\"k\" { ";
    for (int i = 0; i < 64; ++i) deep += "} ";
    // 64 nested blocks is the most allowed; wrapping them in one more level is refused.
    EXPECT_TRUE(parse_vdf(deep));
    EXPECT_FALSE(parse_vdf("\"k\" { " + deep + "}"));
}

/*
 * Checks the catalog's text format. Entries may be objects with members in any order or
 * five-element arrays, extra members are ignored and negative ids are accepted. A list is rejected
 * as a whole when any entry, the top-level shape or trailing text is wrong. The tests also cover
 * the compact writer's fixed member order and round trip, and show that lower-casing changes only
 * the executables and the path hint.
 */
#include <gtest/gtest.h>

#include "games/catalog.h"

namespace quorl::games {
namespace {

TEST(Catalog, ReadsObjectsAndArraysWhole) {
    auto list = parse_catalog_text(R"([
        {"id": -5, "name": "Dota 2", "exes": ["dota2.exe"], "path_hint": "dota 2 beta", "steam_appid": 570, "extra": [1]},
        {"name": "Plain", "id": 3, "exes": []},
        [7, "Array", ["a.exe", "A.exe"], null, null]
    ] )");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    // The unknown "extra" member is ignored, not treated as an error.
    EXPECT_EQ((*list)[0], (CatalogGame{-5, "Dota 2", {"dota2.exe"}, std::string("dota 2 beta"), 570u}));
    EXPECT_EQ((*list)[1], (CatalogGame{3, "Plain", {}, std::nullopt, std::nullopt}));
    EXPECT_EQ((*list)[2], (CatalogGame{7, "Array", {"a.exe", "A.exe"}, std::nullopt, std::nullopt}));
}

TEST(Catalog, OneBadEntrySpoilsTheWholeList) {
    const char* good = R"({"id": 1, "name": "A", "exes": ["a.exe"]})";
    for (std::string bad : {R"({"id": 2, "name": "B"})",                                  // missing exes
                            R"({"id": 2147483648, "name": "B", "exes": []})",              // id out of range
                            R"({"id": 2, "name": "B", "exes": [], "steam_appid": -1})",    // negative app id
                            R"({"id": 2, "name": "B", "exes": [], "id": 3})",              // duplicate
                            R"([2, "B", []])",                                              // short array
                            R"([2, "B", [], null, null, null])",                           // long array
                            R"("text")"}) {
        // Each bad entry follows a good one, showing that a single failure discards the good entry
        // too.
        EXPECT_FALSE(parse_catalog_text("[" + std::string(good) + "," + bad + "]")) << bad;
    }
    EXPECT_FALSE(parse_catalog_text(std::string("[") + good + "] x"));
    // A bare object at the top level is refused, while an empty array surrounded by whitespace is
    // a valid empty list.
    EXPECT_FALSE(parse_catalog_text(good));
    EXPECT_TRUE(parse_catalog_text(" [] \n"));
}

TEST(Catalog, WritesCompactTextInMemberOrder) {
    std::vector<CatalogGame> list = {{1, "Игра \"A\"", {"a.exe", "b.exe"}, std::nullopt, 10u},
                                     {-2, "B", {}, std::string("hint"), std::nullopt}};
    EXPECT_EQ(catalog_text(list),
              R"([{"id":1,"name":"Игра \"A\"","exes":["a.exe","b.exe"],"path_hint":null,"steam_appid":10},)"
              R"({"id":-2,"name":"B","exes":[],"path_hint":"hint","steam_appid":null}])");
    EXPECT_EQ(parse_catalog_text(catalog_text(list)), list);
}

TEST(Catalog, LowerCasingKeepsOrderAndRepeats) {
    CatalogGame g = lower_cased({1, "Name Kept", {"Game.EXE", "game.exe"}, std::string("C:\\Games"), 5u});
    // The name keeps its case, and the repeated executable stays twice.
    EXPECT_EQ(g, (CatalogGame{1, "Name Kept", {"game.exe", "game.exe"}, std::string("c:\\games"), 5u}));
}

}  // namespace
}  // namespace quorl::games

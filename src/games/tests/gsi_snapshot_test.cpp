/*
 * Tests two conversions: a parsed GSI body into a GsiSnapshot, and hero names into display names.
 * Scores become integers clamped to 0..999. Any field that is missing, of the wrong type or too
 * long is left unset or zero.
 */
#include <gtest/gtest.h>

#include "games/gsi_snapshot.h"

namespace quorl::games {
namespace {

GsiSnapshot from(const char* body) { return gsi_snapshot_from(quorl::json::parse(body), Instant{}); }

TEST(GsiSnapshot, ScoresAreClampedIntegers) {
    struct Case {
        const char* kills;
        std::int64_t want;
    };
    // Only JSON integers count. 1500 and INT64_MAX clamp to 999 and -3 to 0. Fractions, strings,
    // null and 18446744073709551615, which lies past the signed 64-bit range, all give 0.
    for (Case c : {Case{"3", 3}, Case{"1500", 999}, Case{"999", 999}, Case{"-3", 0}, Case{"2.5", 0}, Case{"\"7\"", 0},
                   Case{"18446744073709551615", 0}, Case{"9223372036854775807", 999}, Case{"null", 0}}) {
        auto s = from((std::string(R"({"player":{"kills":)") + c.kills + R"(,"deaths":1,"assists":2}})").c_str());
        EXPECT_EQ(s.kills, c.want) << c.kills;
        EXPECT_EQ(s.deaths, 1);
        EXPECT_EQ(s.assists, 2);
    }
    // A player that is not an object, or a root that is an array, leaves the scores at 0.
    EXPECT_EQ(from(R"({"player":[1]})").kills, 0);
    EXPECT_EQ(from(R"([1,2])").kills, 0);
}

TEST(GsiSnapshot, ClockStateAndHero) {
    auto s = from(R"({"map":{"clock_time":-45,"game_state":"DOTA_GAMERULES_STATE_PRE_GAME"},
                      "hero":{"name":"npc_dota_hero_antimage"}})");
    EXPECT_EQ(s.clock_time, -45);
    EXPECT_EQ(s.game_state, "DOTA_GAMERULES_STATE_PRE_GAME");
    EXPECT_EQ(s.hero, "npc_dota_hero_antimage");

    // clock_time is kept only for an integer within the signed 64-bit range; 12.0 counts as a
    // float and is refused.
    EXPECT_FALSE(from(R"({"map":{"clock_time":12.0}})").clock_time);
    EXPECT_FALSE(from(R"({"map":{"clock_time":"12"}})").clock_time);
    EXPECT_FALSE(from(R"({"map":{"clock_time":18446744073709551615}})").clock_time);
    EXPECT_EQ(from(R"({"map":{"clock_time":9223372036854775807}})").clock_time, INT64_MAX);
    EXPECT_FALSE(from(R"({"map":5})").clock_time);

    // A game_state of 63 bytes is kept and one of 64 is not. The hero name has the same bound: the
    // 14-byte prefix plus 50 letters makes 64.
    const std::string s63(63, 'x'), s64(64, 'x');
    EXPECT_EQ(from((R"({"map":{"game_state":")" + s63 + "\"}}").c_str()).game_state, s63);
    EXPECT_FALSE(from((R"({"map":{"game_state":")" + s64 + "\"}}").c_str()).game_state);

    EXPECT_FALSE(from(R"({"hero":{"name":"antimage"}})").hero);  // no prefix: not stored
    EXPECT_EQ(from(R"({"hero":{"name":"npc_dota_hero_"}})").hero, "npc_dota_hero_");
    const std::string long_hero = "npc_dota_hero_" + std::string(50, 'a');  // 64 bytes
    EXPECT_FALSE(from((R"({"hero":{"name":")" + long_hero + "\"}}").c_str()).hero);
}

TEST(HeroDisplayName, TableThenTitleCasedPieces) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A known name comes from the table, with or without the prefix ("zuus"). Otherwise the rest
    // after the prefix is split at underscores and empty pieces are dropped. Each piece's first
    // character is upper-cased and the rest left as is: "x_Y" gives "X Y", and ß widens to "SS".
    for (Case c : {Case{"npc_dota_hero_antimage", "Anti-Mage"}, Case{"npc_dota_hero_phantom_assassin", "Phantom Assassin"},
                   Case{"npc_dota_hero_dark__willow_", "Dark Willow"}, Case{"npc_dota_hero_dark_willow", "Dark Willow"},
                   Case{"npc_dota_hero_furion", "Nature's Prophet"}, Case{"npc_dota_hero_wisp", "Io"},
                   Case{"zuus", "Zeus"}, Case{"npc_dota_hero_", ""}, Case{"npc_dota_hero____", ""},
                   Case{"npc_dota_hero_ßeast", "SSeast"}, Case{"npc_dota_hero_x_Y", "X Y"}, Case{"", ""}}) {
        EXPECT_EQ(hero_display_name(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace quorl::games

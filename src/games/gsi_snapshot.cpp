/*
 * Turns a posted game-state JSON body into a GsiSnapshot and a hero's internal name into a display
 * name. Each field (map.clock_time, map.game_state, hero.name and the player's kills, deaths and
 * assists) is checked for type and range; a missing or mistyped field stays absent or becomes 0.
 * hero_display_name looks the name up in a fixed table, otherwise capitalizes each
 * underscore-separated piece.
 */
#include "games/gsi_snapshot.h"

#include <array>
#include <limits>
#include <utility>

#include "games/unicode_case.h"

namespace quorl::games {
namespace {

constexpr std::string_view kHeroPrefix = "npc_dota_hero_";

// The member at parent.key, or null when the parent is missing or not an object.
const quorl::json* member(const quorl::json& body, const char* parent, const char* key) {
    // A body or parent that isn't an object gives null.
    if (!body.is_object()) return nullptr;
    auto p = body.find(parent);
    if (p == body.end() || !p->is_object()) return nullptr;
    auto m = p->find(key);
    return m == p->end() ? nullptr : &*m;
}

// A string longer than `max` bytes is dropped, not cut.
std::optional<std::string> short_text(const quorl::json* v, std::size_t max) {
    if (!v || !v->is_string()) return std::nullopt;
    const auto& s = v->get_ref<const std::string&>();
    if (s.size() > max) return std::nullopt;
    return s;
}

// Clamps to 0..999: -3 gives 0, 1500 gives 999. Unsigned values above the int64 maximum, floats
// and non-numbers give 0.
std::int64_t score(const quorl::json* v) {
    if (!v) return 0;
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
        return u > 999 ? 999 : static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) {
        auto s = v->get<std::int64_t>();
        return s < 0 ? 0 : (s > 999 ? 999 : s);
    }
    return 0;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kHeroNames = {{
    {"antimage", "Anti-Mage"},
    {"nevermore", "Shadow Fiend"},
    {"zuus", "Zeus"},
    {"furion", "Nature's Prophet"},
    {"obsidian_destroyer", "Outworld Destroyer"},
    {"magnataur", "Magnus"},
    {"necrolyte", "Necrophos"},
    {"skeleton_king", "Wraith King"},
    {"rattletrap", "Clockwerk"},
    {"windrunner", "Windranger"},
    {"life_stealer", "Lifestealer"},
    {"queenofpain", "Queen of Pain"},
    {"treant", "Treant Protector"},
    {"wisp", "Io"},
    {"shredder", "Timbersaw"},
    {"doom_bringer", "Doom"},
    {"centaur", "Centaur Warrunner"},
    {"abyssal_underlord", "Underlord"},
    {"vengefulspirit", "Vengeful Spirit"},
    {"keeper_of_the_light", "Keeper of the Light"},
    {"sand_king", "Sand King"},
    {"drow_ranger", "Drow Ranger"},
    {"lone_druid", "Lone Druid"},
    {"legion_commander", "Legion Commander"},
    {"monkey_king", "Monkey King"},
    {"primal_beast", "Primal Beast"},
    {"void_spirit", "Void Spirit"},
    {"dark_willow", "Dark Willow"},
}};

}  // namespace

GsiSnapshot gsi_snapshot_from(const quorl::json& body, Instant received) {
    GsiSnapshot s;
    s.received = received;
    if (const auto* c = member(body, "map", "clock_time")) {
        // Negative integers are taken as they are; unsigned ones only within the int64 range;
        // floats leave the clock absent.
        if (c->is_number_integer() && !c->is_number_unsigned()) s.clock_time = c->get<std::int64_t>();
        else if (c->is_number_unsigned() &&
                 c->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            s.clock_time = static_cast<std::int64_t>(c->get<std::uint64_t>());
    }
    s.game_state = short_text(member(body, "map", "game_state"), 63);
    // The hero is kept only up to 63 bytes and only with the "npc_dota_hero_" prefix.
    if (auto hero = short_text(member(body, "hero", "name"), 63);
        hero && hero->size() >= kHeroPrefix.size() && hero->compare(0, kHeroPrefix.size(), kHeroPrefix) == 0)
        s.hero = std::move(hero);
    s.kills = score(member(body, "player", "kills"));
    s.deaths = score(member(body, "player", "deaths"));
    s.assists = score(member(body, "player", "assists"));
    return s;
}

std::string hero_display_name(std::string_view name) {
    // The 14-byte prefix is removed only when the name is longer than 13 bytes and starts with it.
    if (name.size() > 13 && name.substr(0, kHeroPrefix.size()) == kHeroPrefix)
        name.remove_prefix(kHeroPrefix.size());
    // Exact match only; anything else falls through to the spelled-out form.
    for (const auto& [internal, display] : kHeroNames)
        if (name == internal) return std::string(display);
    std::string out;
    std::size_t start = 0;
    // Splits on '_' and skips empty pieces, so doubled underscores give one space:
    // "npc_dota_hero_dark_seer" gives "Dark Seer".
    while (start <= name.size()) {
        auto cut = name.find('_', start);
        std::string_view piece = name.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
        if (!piece.empty()) {
            if (!out.empty()) out.push_back(' ');
            char32_t c;
            std::size_t len;
            // Only the first code point of each piece is upper-cased; an undecodable first byte is
            // copied as it is.
            if (decode_utf8_at(piece, 0, c, len)) out += unicode_upper_char(c);
            else out.push_back(piece[0]);
            out.append(piece.substr(len));
        }
        if (cut == std::string_view::npos) break;
        start = cut + 1;
    }
    return out;
}

}  // namespace quorl::games

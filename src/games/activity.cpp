/*
 * Turns a GameActivity into the JSON object sent to the web client, and compares two activities
 * member by member. activity_json fixes the member order and writes each absent optional as null;
 * write_activity_json dumps that object as one compact line.
 */
#include "games/activity.h"

namespace quorl::games {

bool operator==(const GameActivity& a, const GameActivity& b) {
    // Every member counts, started_at included, so the same game with a new start time is unequal.
    return a.key == b.key && a.name == b.name && a.details == b.details && a.state == b.state &&
           a.steam_appid == b.steam_appid && a.game_id == b.game_id && a.source == b.source &&
           a.started_at == b.started_at;
}

nlohmann::ordered_json activity_json(const GameActivity& a) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["key"] = a.key;
    o["source"] = a.source;
    o["steam_appid"] = a.steam_appid ? nlohmann::ordered_json(*a.steam_appid) : nlohmann::ordered_json(nullptr);
    o["game_id"] = a.game_id ? nlohmann::ordered_json(*a.game_id) : nlohmann::ordered_json(nullptr);
    o["name"] = a.name;
    o["started_at"] = a.started_at;
    o["details"] = a.details ? nlohmann::ordered_json(*a.details) : nlohmann::ordered_json(nullptr);
    o["state"] = a.state ? nlohmann::ordered_json(*a.state) : nlohmann::ordered_json(nullptr);
    return o;
}

std::string write_activity_json(const GameActivity& a) {
    // An indent of -1 gives one line with no breaks; the replace handler turns invalid UTF-8 in a
    // name or detail into U+FFFD instead of throwing.
    return activity_json(a).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quorl::games

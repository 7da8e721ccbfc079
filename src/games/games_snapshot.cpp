/*
 * Copies the games settings and current activity out of the locked state into a snapshot, and
 * turns a snapshot into ordered JSON text.
 */
#include "games/games_snapshot.h"

namespace quorl::games {

GamesSnapshot games_snapshot(GamesCells& cells) {
    GamesSnapshot s;
    std::lock_guard l(cells.mu);
    const GamesSettings& g = cells.state.settings;
    s.show_activity = g.show_activity;
    s.hidden = g.hidden;
    s.custom = g.custom;
    s.dota_gsi = g.dota_gsi;
    // Both must hold: after the integration is turned off gsi_bound stays set, so the setting
    // decides.
    s.gsi_running = cells.gsi_bound.load() && g.dota_gsi;
    s.current = cells.state.current;
    return s;
}

nlohmann::ordered_json games_json(const GamesSnapshot& s) {
    using oj = nlohmann::ordered_json;
    oj o = oj::object();
    o["show_activity"] = s.show_activity;
    o["hidden"] = s.hidden;
    oj custom = oj::array();
    for (const auto& c : s.custom) {
        oj g = oj::object();
        g["exe"] = c.exe;
        // A custom game without a path gets JSON null.
        g["path"] = c.path ? oj(*c.path) : oj(nullptr);
        g["name"] = c.name;
        custom.push_back(std::move(g));
    }
    o["custom"] = std::move(custom);
    o["dota_gsi"] = s.dota_gsi;
    o["gsi_running"] = s.gsi_running;
    o["current"] = s.current ? activity_json(*s.current) : oj(nullptr);
    return o;
}

std::string write_games_json(const GamesSnapshot& s) {
    // Compact output; invalid UTF-8 in any string is replaced rather than raising an exception.
    return games_json(s).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quorl::games

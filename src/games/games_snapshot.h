// The answer of games_get and of the commands that change games settings.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "games/games_state.h"

namespace quorl::games {

struct GamesSnapshot {
    bool show_activity = true;
    std::vector<std::string> hidden;
    std::vector<CustomGame> custom;
    bool dota_gsi = false;
    bool gsi_running = false;  // the listener is bound and the integration is on
    std::optional<GameActivity> current;
};

// Copies the settings and the current activity out of the games state (never the token).
GamesSnapshot games_snapshot(GamesCells& cells);

// {"show_activity","hidden","custom","dota_gsi","gsi_running","current"} in that order.
nlohmann::ordered_json games_json(const GamesSnapshot& s);

// The compact JSON text of games_json.
std::string write_games_json(const GamesSnapshot& s);

}  // namespace quorl::games

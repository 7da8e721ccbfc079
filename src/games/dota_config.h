// The Dota 2 game-state integration switch: the config file that tells the game where to post,
// written into every installed copy found through Steam's libraries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "games/games_snapshot.h"

namespace quorl::games {

struct GamesContext;

inline constexpr const char* kGsiConfigFile = "gamestate_integration_quorl.cfg";

// The config folders ("…/game/dota/cfg/gamestate_integration") of every Dota 2 copy in the Steam
// folder and the libraries listed in its "libraryfolders.vdf", sorted, without repeats.
std::vector<std::filesystem::path> find_dota_cfg_dirs(GamesContext& ctx);

// The 19-line config text for the listener's port and the token.
std::string gsi_config_text(std::uint16_t port, const std::string& token);

// 24 bytes of the system's random source as 48 lower-case hexadecimal digits.
Result<std::string> new_gsi_token();

// Switches the integration on (token, config files, `dota_gsi` true) or off (files removed,
// `dota_gsi` false), applies the settings and answers the games snapshot.
Result<GamesSnapshot> games_dota_gsi(GamesContext& ctx, bool enabled);

}  // namespace quorl::games

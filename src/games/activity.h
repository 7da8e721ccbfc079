// The game being played, as reported to the web client.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quorl::games {

struct GameActivity {
    std::string key;                          // "steam:<appid>", "game:<id>" or "custom:<exe>"
    std::string name;
    std::optional<std::string> details;       // first line of detail (Dota 2)
    std::optional<std::string> state;         // second line of detail (Dota 2)
    std::optional<std::uint32_t> steam_appid;
    std::optional<std::int32_t> game_id;
    std::string source;                       // "steam", "detected" or "custom"
    std::int64_t started_at = 0;              // milliseconds since 1970-01-01 UTC
};

bool operator==(const GameActivity& a, const GameActivity& b);

// {"key","source","steam_appid","game_id","name","started_at","details","state"} in that order.
nlohmann::ordered_json activity_json(const GameActivity& a);

// The compact JSON text of activity_json.
std::string write_activity_json(const GameActivity& a);

}  // namespace quorl::games

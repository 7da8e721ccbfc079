// The last game-state post that Dota 2 sent to the listener, and the hero names shown to users.
#pragma once

#include <chrono>
#include <cstdint>
#include "core/json_text.h"
#include <optional>
#include <string>
#include <string_view>

namespace quorl::games {

using Instant = std::chrono::steady_clock::time_point;

struct GsiSnapshot {
    Instant received{};
    std::optional<std::int64_t> clock_time;  // map.clock_time, whole seconds (may be negative)
    std::optional<std::string> game_state;   // map.game_state
    std::optional<std::string> hero;         // hero.name, with its "npc_dota_hero_" prefix
    std::int64_t kills = 0;                  // 0..999
    std::int64_t deaths = 0;
    std::int64_t assists = 0;
};

// The snapshot of a parsed post body, received at `received`.
GsiSnapshot gsi_snapshot_from(const quorl::json& body, Instant received);

// "npc_dota_hero_antimage" → "Anti-Mage"; unknown names are title-cased piece by piece.
std::string hero_display_name(std::string_view name);

}  // namespace quorl::games

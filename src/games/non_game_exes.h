// Executables that are never games: launchers, stores, browsers, chat and system programs.
#pragma once

#include <array>
#include <string_view>

namespace quorl::games {

// In a fixed order; compared by exact bytes with lower-case names.
extern const std::array<std::string_view, 34> non_game_exes;

bool is_non_game_exe(std::string_view exe);

}  // namespace quorl::games

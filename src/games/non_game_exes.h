// Executables that are never games: launchers, stores, browsers, chat and system programs.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quorl::games {

// In a fixed order; compared by exact bytes with lower-case names.
extern const std::array<std::string_view, 34> non_game_exes;

bool is_non_game_exe(std::string_view exe);

// The name under which the catalog, the user's games and the list above know a process's program.
// They name Windows programs ("game.exe"), while a native program on this system is named without
// ".exe": such a name stands for the same name with ".exe" added. A name ending in ".exe" (a
// Windows program run through Wine or Proton) is its own entry name.
std::string entry_name_of_native(std::string_view exe);

// is_non_game_exe for a process's name, a native program's name standing for its ".exe" name.
bool is_non_game_process(std::string_view exe);

}  // namespace quorl::games

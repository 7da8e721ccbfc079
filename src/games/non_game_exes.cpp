/*
 * Decides whether an executable name belongs to a fixed list of programs that are never games. It
 * also maps a native program's name to the ".exe" name that the list and the catalog use.
 * is_non_game_process tries the name as given first, then with ".exe" added.
 */
#include "games/non_game_exes.h"

#include <algorithm>

namespace quorl::games {

const std::array<std::string_view, 34> non_game_exes = {
    "steam.exe",          "steamwebhelper.exe",     "steamservice.exe",    "gameoverlayui.exe",
    "epicgameslauncher.exe", "epicwebhelper.exe",   "battle.net.exe",      "blizzard battle.net app.exe",
    "agent.exe",          "riotclientservices.exe", "riotclientux.exe",    "riotclientuxrender.exe",
    "eadesktop.exe",      "eabackgroundservice.exe", "origin.exe",         "ubisoftconnect.exe",
    "upc.exe",            "uplaywebcore.exe",       "galaxyclient.exe",    "goggalaxy.exe",
    "playnite.desktopapp.exe", "itch.exe",          "lghub.exe",           "discord.exe",
    "quorl-desktop.exe",  "msedgewebview2.exe",     "explorer.exe",        "taskmgr.exe",
    "code.exe",           "chrome.exe",             "msedge.exe",          "firefox.exe",
    "telegram.exe",       "obs64.exe",
};

bool is_non_game_exe(std::string_view exe) {
    // This is a linear scan with exact byte comparison, so "Steam.exe" is not found; callers pass
    // lower-case names.
    return std::find(non_game_exes.begin(), non_game_exes.end(), exe) != non_game_exes.end();
}

std::string entry_name_of_native(std::string_view exe) {
    if (exe.ends_with(".exe")) return std::string(exe);
    return std::string(exe) + ".exe";
}

bool is_non_game_process(std::string_view exe) {
    // For example, "steam" is not in the list but "steam.exe" is, so "steam" counts as a non-game;
    // "steam.exe" is matched by the first test alone.
    return is_non_game_exe(exe) || (!exe.ends_with(".exe") && is_non_game_exe(entry_name_of_native(exe)));
}

}  // namespace quorl::games

// The programs that own a visible, titled top-level window, for the user to pick a custom game.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::games {

struct GamesContext;
struct TopLevelWindow;
struct OwnProgram;

// The file name of this program wherever it lies: <prefix>/lib/quorl/quorl of a system or
// per-user installation, or the top of a build tree.
inline constexpr std::string_view kProgramFileName = "quorl";

struct RunningProgram {
    std::string exe;    // lower-case file name of the image
    std::string path;   // lower-case image path
    std::string title;  // the window title as shown
};

// One record per window worth looking at: visible, titled, with a known owner.
std::vector<TopLevelWindow> collect_visible_windows(const std::vector<TopLevelWindow>& windows);

// True for images in the system's own program folders, which never hold a game one would add:
// Wine's "c:\windows\" and, on this system, /bin, /sbin, /lib, /lib64, /usr/bin, /usr/sbin,
// /usr/libexec, /usr/lib, /usr/lib32, /usr/lib64 (but not their "games" folders, nor /usr/games).
// `lower_path` is already lower case.
bool is_system_program_path(std::string_view lower_path);

// True for this program: our own process, a process running the same program file, or any
// process running a file of this program's name (another installation or build tree of it).
// `lower_path` and `exe` are already lower case.
bool is_own_program(const OwnProgram& own, std::uint32_t pid, std::string_view lower_path, std::string_view exe);

// One entry per program (the first window of each wins), without this program, system programs,
// programs that are never games and programs that already are custom games; sorted by lower-case
// title.
std::vector<RunningProgram> games_running(GamesContext& ctx);

// [{"exe","path","title"}, ...]
nlohmann::ordered_json running_json(const std::vector<RunningProgram>& programs);

}  // namespace quorl::games

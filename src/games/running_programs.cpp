/*
 * Lists the programs behind visible, titled windows as candidates for custom games. games_running
 * first copies the custom-game executables under the cells' lock. For each window it then reads
 * the process image and drops this program, never-game names, existing custom games and system
 * folders. It keeps only the first window per executable and orders the result by lower-case
 * title. running_json turns that list into an array of objects.
 */
#include "games/running_programs.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "games/clock.h"
#include "games/games_context.h"
#include "games/non_game_exes.h"
#include "games/platform_reads.h"
#include "games/unicode_case.h"

namespace quorl::games {
namespace {

// Each folder ends with a slash, so "/usr/binx/..." does not match "/usr/bin/".
constexpr std::array<std::string_view, 10> kSystemFolders = {
    "/bin/", "/sbin/", "/lib/", "/lib64/", "/usr/bin/", "/usr/sbin/", "/usr/libexec/",
    "/usr/lib/", "/usr/lib32/", "/usr/lib64/"};

// substr clamps to the string's length, so a string shorter than the prefix simply compares
// unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::vector<TopLevelWindow> collect_visible_windows(const std::vector<TopLevelWindow>& windows) {
    std::vector<TopLevelWindow> out;
    for (const auto& w : windows)
        if (w.visible && !w.title.empty() && w.pid != 0) out.push_back(w);
    return out;
}

bool is_system_program_path(std::string_view p) {
    if (p.size() >= 11 && starts_with(p, "c:\\windows\\")) return true;
    for (std::string_view folder : kSystemFolders) {
        if (!starts_with(p, folder)) continue;
        // Distribution games may keep their programs in a "games" folder under the library
        // folders (/usr/lib/games/...).
        return !starts_with(p.substr(folder.size()), "games/");
    }
    return false;
}

bool is_own_program(const OwnProgram& own, std::uint32_t pid, std::string_view lower_path, std::string_view exe) {
    // A pid of zero or an empty image path means that part of our own identity is unknown, so it
    // is not compared.
    if (own.pid != 0 && pid == own.pid) return true;
    if (!own.image_path.empty() && lower_path == unicode_lower(own.image_path)) return true;
    return exe == kProgramFileName;
}

std::vector<RunningProgram> games_running(GamesContext& ctx) {
    std::unordered_set<std::string> custom;
    {
        std::lock_guard l(ctx.cells.mu);
        // The set is copied and the lock released before the slower per-window process reads.
        for (const auto& g : ctx.cells.state.settings.custom) custom.insert(g.exe);
    }
    const std::vector<TopLevelWindow> windows = collect_visible_windows(ctx.windows());
    const std::int64_t now = unix_time_ms();

    std::vector<RunningProgram> out;
    std::unordered_set<std::string> listed;
    for (const auto& w : windows) {
        auto info = process_info(ctx.processes, w.pid, now);
        if (!info) continue;
        // The executable is the text after the last slash or backslash; a path ending in a
        // separator gives an empty name and is skipped.
        auto cut = info->path.find_last_of("\\/");
        std::string exe = cut == std::string::npos ? info->path : info->path.substr(cut + 1);
        if (exe.empty()) continue;
        if (is_own_program(ctx.own, w.pid, info->path, exe)) continue;
        if (is_non_game_process(exe)) continue;
        // Both names are checked, so a native "game" counts as the custom game "game.exe".
        if (custom.count(exe) || custom.count(entry_name_of_native(exe))) continue;
        if (is_system_program_path(info->path)) continue;
        // Only the first window of each executable is kept, in the order the windows came.
        if (!listed.insert(exe).second) continue;
        out.push_back({std::move(exe), std::move(info->path), w.title});
    }

    std::vector<std::pair<std::string, RunningProgram>> keyed;
    keyed.reserve(out.size());
    for (auto& p : out) keyed.emplace_back(unicode_lower(p.title), std::move(p));
    // The sort is stable and compares lower-case titles byte by byte, so equal titles keep their
    // window order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.clear();
    for (auto& [k, p] : keyed) out.push_back(std::move(p));
    return out;
}

nlohmann::ordered_json running_json(const std::vector<RunningProgram>& programs) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const auto& p : programs) {
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        o["exe"] = p.exe;
        o["path"] = p.path;
        o["title"] = p.title;
        a.push_back(std::move(o));
    }
    return a;
}

}  // namespace quorl::games

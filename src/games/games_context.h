// The games subsystem's process-wide cells together with the platform services it uses. The
// program has one (games_context()); tests make their own over fakes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "games/games_state.h"
#include "platform/proc/process_source.h"
#include "platform/steam/steam_registry.h"

namespace quorl::games {

// One top-level window as the desktop lists it.
struct TopLevelWindow {
    std::uint32_t pid = 0;  // owning process, 0 when unknown
    std::string title;      // UTF-8
    bool visible = false;
};

// Lists the top-level windows in the desktop's order (a failure keeps what was gathered).
using ListWindows = std::function<std::vector<TopLevelWindow>()>;

// The Dota 2 game-state listener's address and limits.
struct GsiListenerOptions {
    std::uint16_t port = 47650;
    int backlog = 128;
    std::chrono::milliseconds io_timeout{5000};  // per read or write
    std::chrono::milliseconds deadline{10000};   // per connection
    std::chrono::seconds wake_interval{15};      // between wakes of the detection thread
};

inline constexpr std::uint16_t kGsiPort = 47650;

// This program as the process table shows it, so that it never offers itself as a game.
struct OwnProgram {
    std::uint32_t pid = 0;   // 0: none
    std::string image_path;  // the program file this process runs; empty when unknown
};

struct GamesContext {
    GamesContext(proc::ProcessSource& p, steam::SteamRegistry& r, ListWindows w)
        : processes(p), registry(r), windows(std::move(w)) {}

    GamesCells cells;
    proc::ProcessSource& processes;
    steam::SteamRegistry& registry;
    ListWindows windows;
    GsiListenerOptions gsi;
    OwnProgram own;
};

// The visible titled windows of the user's desktop (empty without a display).
std::vector<TopLevelWindow> list_desktop_windows();

// The program's context over the real platform; created on first use, kept for the process.
GamesContext& games_context();

}  // namespace quorl::games

/*
 * Builds the program's single games context from the real process table, Steam registry and
 * desktop window list.
 */
#include "games/games_context.h"

#include "core/text.h"
#include "platform/desktop/window_list.h"
#include "platform/proc/own_process.h"

namespace quorl::games {

// Each window's title is converted to UTF-8 lossily and every entry is marked visible.
std::vector<TopLevelWindow> list_desktop_windows() {
    std::vector<TopLevelWindow> out;
    for (auto& w : desktop::visible_titled_windows()) out.push_back({w.pid, utf8_lossy(w.title), true});
    return out;
}

GamesContext& games_context() {
    // Lives for the whole process: its threads never stop.
    static auto* ctx = [] {
        auto* c = new GamesContext(proc::system_processes(), steam::user_steam_registry(), list_desktop_windows);
        // An unknown image path becomes an empty string.
        c->own = {proc::own_pid(), proc::own_image_path().value_or(std::string())};
        return c;
    }();
    return *ctx;
}

}  // namespace quorl::games

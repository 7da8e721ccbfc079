// The games commands: settings, catalog and custom games, the Dota 2 integration switch and the
// running programs listing. All run at once on the delivering thread but the listing, which asks
// the X server and reads /proc: it runs on the blocking pool.
#include "app/wiring.h"
#include "games/dota_config.h"
#include "games/games_commands.h"
#include "games/games_context.h"
#include "games/running_programs.h"

namespace quorl::app {
namespace {

using games::GamesSnapshot;

// Shared by the commands that answer with the updated games snapshot. A failed Result becomes an
// error answer; otherwise the snapshot is turned into JSON.
Answer snapshot_answer(Result<GamesSnapshot> r) {
    if (!r) return std::move(r).take_error();
    return games::games_json(*r);
}

}  // namespace

// Each body decodes its arguments in order and returns the first decode error, so later arguments
// are not read and the games context is left untouched.
void wire_games(CommandTable& table) {
    table.set_here("games_get", [](CommandCall&) -> Answer {
        return games::games_json(games::games_get(games::games_context()));
    });
    table.set_here("games_set", [](CommandCall& call) -> Answer {
        auto show = call.arg<std::optional<bool>>("showActivity");
        if (!show) return std::move(show).take_error();
        auto hidden = call.arg<std::optional<std::vector<std::string>>>("hidden");
        if (!hidden) return std::move(hidden).take_error();
        return snapshot_answer(games::games_set(games::games_context(), *show, std::move(hidden).value()));
    });
    // Unlike the other setters, this one answers null rather than a snapshot.
    table.set_here("games_set_catalog", [](CommandCall& call) -> Answer {
        auto list = call.arg<std::vector<games::CatalogGame>>("games");
        if (!list) return std::move(list).take_error();
        games::games_set_catalog(games::games_context(), std::move(list).value());
        return json(nullptr);
    });
    // "exe" and "name" must be strings, while "path" is decoded as an optional string.
    table.set_here("games_add_custom", [](CommandCall& call) -> Answer {
        auto exe = call.arg<std::string>("exe");
        if (!exe) return std::move(exe).take_error();
        auto path = call.arg<std::optional<std::string>>("path");
        if (!path) return std::move(path).take_error();
        auto name = call.arg<std::string>("name");
        if (!name) return std::move(name).take_error();
        return snapshot_answer(games::games_add_custom(games::games_context(), *exe, *path, *name));
    });
    table.set_here("games_remove_custom", [](CommandCall& call) -> Answer {
        auto exe = call.arg<std::string>("exe");
        if (!exe) return std::move(exe).take_error();
        return snapshot_answer(games::games_remove_custom(games::games_context(), *exe));
    });
    table.set_here("games_dota_gsi", [](CommandCall& call) -> Answer {
        auto enabled = call.arg<bool>("enabled");
        if (!enabled) return std::move(enabled).take_error();
        return snapshot_answer(games::games_dota_gsi(games::games_context(), *enabled));
    });
    // The only command here registered with set_blocking; its answer is the listing of running
    // programs turned into JSON.
    table.set_blocking("games_running", [](CommandCall&) -> Answer {
        return games::running_json(games::games_running(games::games_context()));
    });
}

}  // namespace quorl::app

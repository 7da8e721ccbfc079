// A games context over fake platform services, for unit tests.
#pragma once

#include <memory>
#include <vector>

#include "games/games_context.h"
#include "platform/app_handle/fake_app_handle.h"
#include "platform/proc/fake_process_source.h"
#include "platform/steam/fake_steam_registry.h"

namespace quorl::games::testing {

// Owns the fakes and the context built over them; ctx is declared last, so it is destroyed before
// the fakes it refers to.
struct FakeGames {
    proc::FakeProcessSource procs;
    steam::FakeSteamRegistry registry;
    std::vector<TopLevelWindow> windows;
    FakeAppHandle app;
    std::unique_ptr<GamesContext> ctx;

    // The window provider returns windows by value at each call, so tests can change windows after
    // construction.
    FakeGames() { ctx = std::make_unique<GamesContext>(procs, registry, [this] { return windows; }); }

    // Raw access; callers lock cells().mu themselves.
    GamesCells& cells() { return ctx->cells; }

    void set_settings(const GamesSettings& s) {
        std::lock_guard l(ctx->cells.mu);
        ctx->cells.state.settings = s;
    }
    void set_catalog(std::vector<CatalogGame> c) {
        std::lock_guard l(ctx->cells.mu);
        ctx->cells.state.catalog = std::move(c);
    }
    // Returns a copy taken under the lock, so the result stays valid after it is released.
    std::optional<GameActivity> current() {
        std::lock_guard l(ctx->cells.mu);
        return ctx->cells.state.current;
    }
};

}  // namespace quorl::games::testing

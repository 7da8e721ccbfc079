/*
 * Starts the games subsystem and carries out the games commands. Each command loads the settings
 * from disk, changes their games part, saves them, then hands that part to apply_games_settings,
 * which copies it into the shared state under the lock, starts or quiets the listener and wakes
 * detection; the answer is a fresh snapshot. The catalog is read once at start from the local data
 * folder, and games_set_catalog replaces it both in memory and in the file recorded then.
 * start_games stores the catalog path and the wake sender before the detection thread starts.
 */
#include "games/games_commands.h"

#include <system_error>
#include <thread>

#include "core/text.h"
#include "games/detection.h"
#include "games/games_context.h"
#include "games/gsi_listener.h"
#include "games/non_game_exes.h"
#include "games/platform_reads.h"
#include "games/unicode_case.h"
#include "platform/threads/thread_name.h"
#include "shell/settings/settings.h"

namespace quorl::games {
namespace {

constexpr const char* kCatalogFile = "games-catalog.json";

// A file that can't be read within kMaxCatalogFile bytes or can't be parsed gives an empty catalog
// rather than an error.
std::vector<CatalogGame> read_catalog_file(const std::filesystem::path& path) {
    const auto text = read_regular_file(path, kMaxCatalogFile);
    if (!text) return {};
    auto list = parse_catalog_text(*text);
    return list ? std::move(*list) : std::vector<CatalogGame>{};
}

// Saves the settings, then hands the games part to the running subsystem and answers.
Result<GamesSnapshot> save_and_apply(GamesContext& ctx, const Settings& s) {
    // A failed save returns its error before anything reaches the running state, so memory and
    // disk stay in step.
    if (Status saved = save_settings(s); !saved) return fail(saved.error());
    apply_games_settings(ctx, s.games);
    return games_snapshot(ctx.cells);
}

}  // namespace

void start_games(GamesContext& ctx, AppHandle& app, const GamesSettings& settings,
                 const std::filesystem::path& local_data_dir) {
    const std::filesystem::path path = local_data_dir / kCatalogFile;
    std::vector<CatalogGame> catalog = read_catalog_file(path);
    // The path is set once; a second start_games call keeps the first path.
    ctx.cells.catalog_path.set(path);
    {
        std::lock_guard l(ctx.cells.mu);
        ctx.cells.state.settings = settings;
        ctx.cells.state.catalog = std::move(catalog);
    }
    if (settings.dota_gsi) start_gsi_listener(ctx);
    // Until the sender is stored, wake_detection does nothing.
    auto [sender, receiver] = make_wake_channel();
    ctx.cells.games_wake.set(sender);
    try {
        // The thread holds ctx and app by reference, so both must outlive the process's threads.
        std::thread t([&ctx, &app, rx = std::move(receiver)]() mutable { game_detection_thread(ctx, app, std::move(rx)); });
        threads::set_thread_name(t, "quorl-games");
        t.detach();
    } catch (const std::system_error&) {
        // No detection: the state still answers the commands, `current` stays null.
    }
}

void start_games(AppHandle& app, const GamesSettings& settings, const std::filesystem::path& local_data_dir) {
    start_games(games_context(), app, settings, local_data_dir);
}

void apply_games_settings(GamesContext& ctx, GamesSettings settings) {
    const bool now_on = settings.dota_gsi;
    bool was_on;
    {
        std::lock_guard l(ctx.cells.mu);
        was_on = ctx.cells.state.settings.dota_gsi;
        ctx.cells.state.settings = std::move(settings);
    }
    // Only an off-to-on change starts the listener (start_gsi_listener also ignores repeats).
    // Turning off drops the last game state; the listener keeps running, but with the integration
    // off every token check fails.
    if (!was_on && now_on) {
        start_gsi_listener(ctx);
    } else if (!now_on) {
        std::lock_guard l(ctx.cells.mu);
        ctx.cells.state.gsi.reset();
    }
    wake_detection(ctx.cells);
}

void remove_custom_game(std::vector<CustomGame>& custom, const std::string& exe) {
    std::erase_if(custom, [&](const CustomGame& g) { return g.exe == exe; });
}

GamesSnapshot games_get(GamesContext& ctx) { return games_snapshot(ctx.cells); }

Result<GamesSnapshot> games_set(GamesContext& ctx, std::optional<bool> show_activity,
                                std::optional<std::vector<std::string>> hidden) {
    Settings s = load_settings();
    if (show_activity) s.games.show_activity = *show_activity;
    if (hidden) {
        // Keeps at most kMaxHiddenKeys (500) keys; keys over 300 bytes are skipped without
        // counting, so with the first 10 of 600 keys too long, keys 11 to 510 are kept.
        std::vector<std::string> kept;
        for (auto& key : *hidden) {
            if (kept.size() >= kMaxHiddenKeys) break;
            if (key.size() <= kMaxHiddenKeyBytes) kept.push_back(std::move(key));
        }
        s.games.hidden = std::move(kept);
    }
    return save_and_apply(ctx, s);
}

void games_set_catalog(GamesContext& ctx, std::vector<CatalogGame> games) {
    // Cut to kMaxCatalogEntries before lower-casing and writing, so file and memory hold the same
    // list.
    if (games.size() > kMaxCatalogEntries) games.resize(kMaxCatalogEntries);
    for (auto& g : games) g = lower_cased(std::move(g));
    if (const std::filesystem::path* path = ctx.cells.catalog_path.get()) {
        // A failed write keeps the old file; the running catalog is replaced all the same. A text
        // the next start would refuse to read is not written either.
        if (std::string text = catalog_text(games); text.size() <= kMaxCatalogFile)
            (void)write_file_bytes(*path, std::move(text));
    }
    {
        std::lock_guard l(ctx.cells.mu);
        ctx.cells.state.catalog = std::move(games);
    }
    wake_detection(ctx.cells);
}

Result<GamesSnapshot> games_add_custom(GamesContext& ctx, const std::string& exe_arg,
                                       const std::optional<std::string>& path, const std::string& name_arg) {
    // Trimmed and lower-cased first, so "  Game.EXE " becomes "game.exe" before the suffix check.
    const std::string exe = unicode_lower(trim_unicode_space(exe_arg));
    // Controls are stripped before trimming, so blanks behind a control character are still
    // trimmed; the length cut to kMaxCustomNameChars comes last.
    const std::string no_controls = without_controls(name_arg, std::string::npos);
    const std::string name = without_controls(trim_unicode_space(no_controls), kMaxCustomNameChars);

    // The exe must be a bare file name ending in ".exe", with no slash or backslash; ".exe" alone
    // (4 bytes) passes.
    const bool exe_ok = exe.size() >= 4 && exe.compare(exe.size() - 4, 4, ".exe") == 0 &&
                        exe.find('\\') == std::string::npos && exe.find('/') == std::string::npos;
    if (!exe_ok) return fail("Нужно имя exe");
    if (is_non_game_exe(exe)) return fail("Это лаунчер или служебная программа, а не игра");
    if (name.empty()) return fail("Название игры");

    Settings s = load_settings();
    // An existing entry with the same exe is replaced, so adding twice updates it; the new entry
    // goes at the end.
    remove_custom_game(s.games.custom, exe);
    CustomGame g;
    g.exe = exe;
    g.name = name;
    // A given path is lower-cased; an absent path stays absent.
    if (path) g.path = unicode_lower(*path);
    s.games.custom.push_back(std::move(g));
    return save_and_apply(ctx, s);
}

Result<GamesSnapshot> games_remove_custom(GamesContext& ctx, const std::string& exe) {
    Settings s = load_settings();
    // The exe is compared exactly as given, not normalized; its "custom:" hidden key is removed
    // too.
    remove_custom_game(s.games.custom, exe);
    const std::string hidden_key = "custom:" + exe;
    std::erase(s.games.hidden, hidden_key);
    return save_and_apply(ctx, s);
}

}  // namespace quorl::games

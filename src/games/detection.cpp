/*
 * Decides, pass after pass, which game is being played. A pass copies the settings and catalog
 * under the lock, matches running processes to catalog and custom entries by executable name, adds
 * the app the Steam registry reports, and picks the newest candidate that is neither hidden nor
 * too young. detection_pass compares that with the stored `current`, stores and emits
 * "game-activity" only on a real change or after the refresh interval, and returns the wait before
 * the next pass. game_detection_thread loops over passes until the wake channel disconnects;
 * ctx.cells.mu guards all shared state.
 */
#include "games/detection.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "games/clock.h"
#include "games/non_game_exes.h"
#include "games/platform_reads.h"

namespace quorl::games {
namespace {

constexpr std::uint32_t kDotaAppId = 570;
// A candidate started at most this many ms ago is skipped this pass and sets a pending wait, so a
// pass reruns once it is about 10 s old.
constexpr std::int64_t kYoungGameMs = 9999;     // a game this young (or younger) waits
constexpr std::int64_t kGsiFreshSeconds = 90;   // game-state snapshots older than this are ignored
constexpr std::int64_t kRefreshSeconds = 20;    // between emits of a changed name or detail
constexpr std::size_t kSteamNameChars = 100;

// Taken under the lock so matching runs without holding it; the pointers in by_exe and
// custom_by_exe point into this copy, so it must outlive them.
struct SettingsCopy {
    bool show_activity = true;
    std::vector<std::string> hidden;
    std::vector<CustomGame> custom;
    bool dota_gsi = false;
    std::vector<CatalogGame> catalog;
};

SettingsCopy copy_settings(GamesCells& cells) {
    std::lock_guard l(cells.mu);
    const GamesSettings& s = cells.state.settings;
    return {s.show_activity, s.hidden, s.custom, s.dota_gsi, cells.state.catalog};
}

// operator== without key and started_at; used only once those match, to tell a change of name or
// Dota lines from a new activity.
bool differs_in_detail(const GameActivity& a, const GameActivity& b) {
    return a.source != b.source || a.steam_appid != b.steam_appid || a.game_id != b.game_id ||
           a.name != b.name || a.details != b.details || a.state != b.state;
}

// The entries for a process's name: those of the name itself, else, for a native program's name,
// those of its ".exe" name.
template <class Map>
typename Map::const_iterator find_entries(const Map& by_exe, const std::string& exe) {
    auto it = by_exe.find(exe);
    // A name already ending in ".exe" gets no second lookup; any other name falls back to the name
    // entry_name_of_native gives it.
    if (it == by_exe.end() && !exe.ends_with(".exe")) it = by_exe.find(entry_name_of_native(exe));
    return it;
}

std::string score_line(const GsiSnapshot& s) {
    // Kills 5, deaths 2, assists 10 give "5 / 2 / 10".
    return std::to_string(s.kills) + " / " + std::to_string(s.deaths) + " / " + std::to_string(s.assists);
}

}  // namespace

void apply_dota_details(GameActivity& a, const GsiSnapshot& s) {
    static const std::unordered_set<std::string> picking = {
        "DOTA_GAMERULES_STATE_HERO_SELECTION",        "DOTA_GAMERULES_STATE_STRATEGY_TIME",
        "DOTA_GAMERULES_STATE_TEAM_SHOWCASE",         "DOTA_GAMERULES_STATE_WAIT_FOR_MAP_TO_LOAD",
        "DOTA_GAMERULES_STATE_WAIT_FOR_PLAYERS_TO_LOAD", "DOTA_GAMERULES_STATE_CUSTOM_GAME_SETUP"};
    // An absent game state becomes the empty string, which matches no branch and falls to the menu
    // line.
    const std::string state = s.game_state.value_or("");
    if (picking.count(state)) {
        a.details = "Выбор героя";
    } else if (state == "DOTA_GAMERULES_STATE_PRE_GAME" || state == "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS") {
        // Negative clock values clamp to 0 and the division floors, so 59 gives 0 and 125 gives 2.
        const std::int64_t minutes = std::max<std::int64_t>(s.clock_time.value_or(0), 0) / 60;
        a.details = (s.hero ? hero_display_name(*s.hero) : std::string("В матче")) + " · " +
                    std::to_string(minutes) + " мин";
        a.state = score_line(s);
    } else if (state == "DOTA_GAMERULES_STATE_POST_GAME") {
        a.details = "Матч завершён";
        a.state = score_line(s);
    } else {
        a.details = "В меню";
    }
}

std::optional<GameActivity> detect_activity(GamesContext& ctx, const PassTime& t,
                                            std::optional<std::chrono::milliseconds>& pending_wait) {
    // Cleared first so the caller sees only waits this pass asked for; it stays empty unless some
    // young candidate is skipped.
    pending_wait.reset();
    const SettingsCopy cfg = copy_settings(ctx.cells);
    // With the display off, nothing is detected and no wait is requested.
    if (!cfg.show_activity) return std::nullopt;

    const std::int64_t now = t.unix_ms;
    const std::vector<ProcessEntry> procs = process_snapshot(ctx.processes);

    std::unordered_map<std::string, std::vector<const CatalogGame*>> by_exe;
    // One executable name can map to several catalog games; each is tried in turn.
    for (const auto& game : cfg.catalog)
        for (const auto& exe : game.exes) by_exe[exe].push_back(&game);
    std::unordered_map<std::string, std::vector<const CustomGame*>> custom_by_exe;
    for (const auto& game : cfg.custom) custom_by_exe[game.exe].push_back(&game);

    std::unordered_set<std::string> keys;
    std::vector<GameActivity> candidates;

    for (const auto& p : procs) {
        if (is_non_game_process(p.exe)) continue;
        if (auto it = find_entries(by_exe, p.exe); it != by_exe.end()) {
            auto info = process_info(ctx.processes, p.pid, now);
            // Without process info the start time is now, which makes the candidate young, and any
            // entry with a path hint is skipped.
            const std::int64_t started = info ? info->start_ms : now;
            for (const CatalogGame* g : it->second) {
                // A catalog path hint need only occur inside the image path, while a custom game's
                // path must equal it exactly.
                if (g->path_hint && (!info || info->path.find(*g->path_hint) == std::string::npos)) continue;
                GameActivity a;
                if (g->steam_appid) {
                    a.key = "steam:" + std::to_string(*g->steam_appid);
                    a.source = "steam";
                } else {
                    a.key = "game:" + std::to_string(g->id);
                    a.source = "detected";
                }
                // A game found through several processes or names is added once, with the start
                // time of the first process in snapshot order.
                if (!keys.insert(a.key).second) continue;
                a.name = g->name;
                a.steam_appid = g->steam_appid;
                a.game_id = g->id;
                a.started_at = started;
                candidates.push_back(std::move(a));
            }
        }
        if (auto it = find_entries(custom_by_exe, p.exe); it != custom_by_exe.end()) {
            auto info = process_info(ctx.processes, p.pid, now);
            const std::int64_t started = info ? info->start_ms : now;
            for (const CustomGame* g : it->second) {
                if (g->path && (!info || info->path != *g->path)) continue;
                GameActivity a;
                a.key = "custom:" + g->exe;
                if (!keys.insert(a.key).second) continue;
                a.name = g->name;
                a.source = "custom";
                a.started_at = started;
                candidates.push_back(std::move(a));
            }
        }
    }

    // Steam: the app it reports as running.
    const std::string key_path = steam_registry_key();
    const auto w = ctx.registry.read_dword(key_path, "RunningAppID");
    // A missing RunningAppID or a value of 0 both mean Steam runs no app.
    const bool running = w && *w != 0;
    {
        std::lock_guard l(ctx.cells.mu);
        auto& seen = ctx.cells.state.steam_first_seen;
        for (auto it = seen.begin(); it != seen.end();) {
            // Only the running app's first-seen entry survives, so an app that stops and starts
            // again gets a new first-seen time.
            if (!running || it->first != *w) it = seen.erase(it);
            else ++it;
        }
        if (running) {
            std::optional<std::string> app_name =
                read_registry_string(ctx.registry, key_path + "\\Apps\\" + std::to_string(*w), "Name");
            if (app_name) app_name = without_controls(*app_name, kSteamNameChars);
            const std::string steam_key = "steam:" + std::to_string(*w);
            auto found = std::find_if(candidates.begin(), candidates.end(),
                                      [&](const GameActivity& a) { return a.key == steam_key; });
            // A catalog candidate for this app already exists: Steam's name replaces the catalog
            // name, and the process start time is kept.
            if (found != candidates.end()) {
                found->source = "steam";
                if (app_name) found->name = *app_name;
            } else {
                // emplace leaves an existing entry as it is, so the start time is the pass where
                // this app was first seen running, and a Steam-only candidate waits out its first
                // 10 s like any other.
                const std::int64_t first = seen.emplace(*w, now).first->second;
                GameActivity a;
                a.key = steam_key;
                a.name = app_name ? *app_name : std::string("Игра Steam");
                a.steam_appid = *w;
                a.source = "steam";
                a.started_at = first;
                candidates.push_back(std::move(a));
            }
        }
    }

    // Catalog games with a Steam id that Steam does not report fall back to their catalog id.
    for (auto& a : candidates) {
        // A catalog game matched by its Steam id while Steam reports another app or none is keyed
        // by its catalog id instead, and the hidden list is checked against that key.
        if (a.source == "steam" && a.steam_appid && a.game_id && (!running || *a.steam_appid != *w)) {
            a.source = "detected";
            a.key = "game:" + std::to_string(*a.game_id);
        }
    }

    std::optional<GameActivity> result;
    for (auto& a : candidates) {
        if (std::find(cfg.hidden.begin(), cfg.hidden.end(), a.key) != cfg.hidden.end()) continue;
        const std::int64_t age = now - a.started_at;
        if (age <= kYoungGameMs) {
            // Age 3000 gives 10000 - 3000 + 300 = 7300 ms; age 9800 gives 200, raised to 500, plus
            // 300 = 800 ms. The smallest wait over young candidates wins.
            const std::chrono::milliseconds wait{std::max<std::int64_t>(10000 - age, 500) + 300};
            if (!pending_wait || wait < *pending_wait) pending_wait = wait;
            continue;
        }
        // With >=, the later candidate in the list wins a tie on start time.
        if (!result || a.started_at >= result->started_at) result = a;
    }

    // Only for app 570 with the Dota setting on; the snapshot is copied under the lock and read
    // after releasing it.
    if (result && result->steam_appid == kDotaAppId && cfg.dota_gsi) {
        std::optional<GsiSnapshot> gsi;
        {
            std::lock_guard l(ctx.cells.mu);
            gsi = ctx.cells.state.gsi;
        }
        // Fresh means fewer than 90 whole seconds since it was received; a receive time after
        // t.mono counts as 0 s.
        if (gsi && whole_seconds_between(gsi->received, t.mono) < kGsiFreshSeconds) apply_dota_details(*result, *gsi);
    }
    return result;
}

PassOutcome detection_pass(GamesContext& ctx, AppHandle& app, const PassTime& t) {
    std::optional<std::chrono::milliseconds> pending;
    std::optional<GameActivity> result = detect_activity(ctx, t, pending);

    PassOutcome out;
    // A pending wait shorter than 15 s is used as it is; otherwise the pass waits 15 s.
    out.next_wait = pending && *pending < kLongestPassWait ? *pending : kLongestPassWait;

    {
        std::lock_guard l(ctx.cells.mu);
        GamesState& st = ctx.cells.state;
        bool store = false;
        // Nothing stored and nothing found: no change. Appearing, disappearing, a new key or a new
        // start time always store; a detail-only change stores only when no emit happened yet or
        // 20 s have passed since the last, and is otherwise retried by later passes. Equal
        // activities never store.
        if (!result && !st.current) {
            store = false;
        } else if (!result || !st.current) {
            store = true;
        } else if (result->started_at != st.current->started_at || result->key != st.current->key) {
            store = true;
        } else if (differs_in_detail(*result, *st.current)) {
            store = !st.last_emit || whole_seconds_between(*st.last_emit, t.mono) >= kRefreshSeconds;
        }
        if (store) {
            st.current = result;
            // Set on every store, so a detail change right after a new game waits the full 20 s.
            st.last_emit = t.mono;
            out.stored = true;
        }
    }
    if (out.stored) {
        // Emitted after the lock is released; an absent activity is sent as null so the client
        // clears it.
        app.emit("game-activity", result ? quorl::json::parse(write_activity_json(*result)) : quorl::json(nullptr));
    }
    return out;
}

void game_detection_thread(GamesContext& ctx, AppHandle& app, WakeReceiver wake) {
    // The first pass comes after 3 s unless a wake arrives sooner.
    std::chrono::milliseconds wait = kFirstPassWait;
    for (;;) {
        if (wake.wait_for(wait) == WakeResult::disconnected) return;
        // Both clocks are read once per pass, so every comparison in the pass uses the same
        // instants.
        PassOutcome o = detection_pass(ctx, app, PassTime{unix_time_ms(), monotonic_now()});
        wait = o.next_wait;
    }
}

}  // namespace quorl::games

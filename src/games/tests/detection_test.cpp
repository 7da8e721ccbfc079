/*
 * Drives the game detection pass against fake processes, a fake Steam registry and a fake app
 * handle, checking which activity it stores, which events it emits and how long it asks to wait
 * before the next pass. Each test fills the fixture's catalog, settings and process list, then
 * calls detection_pass at offsets from a shared zero, so the wall and monotonic clocks move
 * together. Later tests call detect_activity directly to check Dota 2 match details from a posted
 * snapshot and detection over a folder laid out like /proc. The last test runs the detection
 * thread, which makes a pass on each wake-up and ends when its last sender goes away.
 */
#include <gtest/gtest.h>

#include <thread>

#include "games/detection.h"
#include "games_fixture.h"
#include "test_support/file_text.h"
#include "test_support/test_home.h"

namespace quorl::games {
namespace {

using namespace std::chrono_literals;
using testing::FakeGames;

constexpr std::int64_t T0 = 1'700'000'000'000;  // wall clock at the test's "zero"
const Instant M0 = Instant{} + 1000h;            // monotonic clock at the same moment

// Both clocks advance by the same offset, so a process that started at T0 - 3000 is 3000 ms old at
// at(0ms) and 10300 ms old at at(7300ms).
PassTime at(std::chrono::milliseconds since_zero) { return {T0 + since_zero.count(), M0 + since_zero}; }

// The optional hint and Steam app id default to absent; the tests that set them show the hint
// matching a folder name in the process path and the app id tying a Steam report to this entry.
CatalogGame catalog_game(std::int32_t id, std::string name, std::vector<std::string> exes,
                         std::optional<std::string> hint = std::nullopt,
                         std::optional<std::uint32_t> appid = std::nullopt) {
    return {id, std::move(name), std::move(exes), std::move(hint), appid};
}

// The start time is in wall-clock milliseconds, so a process's age at a pass is the pass's wall
// time minus this value.
proc::ProcessImage image(std::string path, std::int64_t start_ms) { return {std::move(path), start_ms}; }

class Detection : public ::testing::Test {
protected:
    // Runs one pass at `t` and returns what it decided.
    PassOutcome pass(std::chrono::milliseconds t) { return detection_pass(*g.ctx, g.app, at(t)); }

    // Only game-activity payloads, in emit order; a cleared report shows up as a null payload.
    std::vector<quorl::json> activity_events() {
        std::vector<quorl::json> out;
        for (const auto& e : g.app.events_named("game-activity")) out.push_back(e.payload);
        return out;
    }

    // Clearing first leaves only the given app reported; a name is written only when given,
    // otherwise the pass uses its own text for an app it has no name for.
    void steam_reports(std::uint32_t appid, std::optional<std::string> name = std::nullopt) {
        g.registry.clear();
        g.registry.set_dword("Software\\Valve\\Steam", "RunningAppID", appid);
        if (name) g.registry.set_string("Software\\Valve\\Steam\\Apps\\" + std::to_string(appid), "Name", *name);
    }

    // Fresh for each test, so catalog, settings, processes and the stored report never carry over
    // between tests.
    FakeGames g;
};

TEST_F(Detection, YoungGameWaitsUntilItIsTenSecondsOld) {
    g.set_catalog({catalog_game(7, "Hollow", {"hollow.exe"})});
    g.procs.add(100, "Hollow.EXE", image("C:\\Games\\Hollow.exe", T0 - 3000));

    // At 3000 ms old the game is 7300 ms short of the 10300 ms it must reach, so nothing is stored
    // and the pass asks to come back exactly then.
    PassOutcome first = pass(0ms);
    EXPECT_FALSE(first.stored);
    EXPECT_EQ(first.next_wait, 7300ms);
    EXPECT_FALSE(g.current());

    PassOutcome second = pass(7300ms);
    ASSERT_TRUE(second.stored);
    // With a report stored and nothing pending, the wait returns to 15000 ms.
    EXPECT_EQ(second.next_wait, 15000ms);
    auto events = activity_events();
    ASSERT_EQ(events.size(), 1u);
    // started_at is the process start, T0 - 3000, not the time of the pass; "Hollow.EXE" matched
    // the lower-case catalog entry.
    EXPECT_EQ(events[0], quorl::json::parse(R"({"key":"game:7","source":"detected","steam_appid":null,
        "game_id":7,"name":"Hollow","started_at":1699999997000,"details":null,"state":null})"));
}

TEST_F(Detection, PendingWaitFollowsTheYoungestGameWithinBounds) {
    struct Case {
        std::int64_t age_ms;
        std::chrono::milliseconds wait;
    };
    // The wait is 10300 minus the age, kept between 800 and 15000 ms: 9900 gives 400, raised to
    // 800; 5000 gives 5300; 0 gives 10300; a start 10 s in the future gives 20300, capped at
    // 15000.
    for (Case c : {Case{9900, 800ms}, Case{9999, 800ms}, Case{0, 10300ms}, Case{5000, 5300ms},
                   Case{-10000, 15000ms}}) {
        // A new FakeGames each round, so no earlier case's stored report or state affects the
        // next.
        FakeGames fresh;
        fresh.set_catalog({catalog_game(1, "A", {"a.exe"})});
        fresh.procs.add(10, "a.exe", image("/g/a.exe", T0 - c.age_ms));
        auto out = detection_pass(*fresh.ctx, fresh.app, at(0ms));
        EXPECT_EQ(out.next_wait, c.wait) << c.age_ms;
        EXPECT_FALSE(out.stored);
    }
}

TEST_F(Detection, ChoosesTheGameStartedLastAndTheFirstProcessOfEach) {
    g.set_catalog({catalog_game(1, "One", {"one.exe"}), catalog_game(2, "Two", {"two.exe"}),
                   catalog_game(3, "Three", {"three.exe"})});
    g.procs.add(10, "one.exe", image("/g/one.exe", T0 - 60000));
    g.procs.add(11, "one.exe", image("/g/one.exe", T0 - 20000));  // a second process adds nothing
    g.procs.add(12, "two.exe", image("/g/two.exe", T0 - 50000));
    // Game one's first process (T0 - 60000) is older than game two's (T0 - 50000), so game two
    // counts as started last even though pid 11 is younger than both.
    pass(0ms);
    ASSERT_TRUE(g.current());
    EXPECT_EQ(g.current()->key, "game:2");

    // On equal start times the one found later in the pass wins.
    g.procs.add(13, "three.exe", image("/g/three.exe", T0 - 50000));
    pass(1000ms);
    EXPECT_EQ(g.current()->key, "game:3");
    // With both 50000-ms games gone only game one is left, and its start comes from pid 10, the
    // first of its processes.
    g.procs.remove(12);
    g.procs.remove(13);
    pass(2000ms);
    EXPECT_EQ(g.current()->key, "game:1");
    EXPECT_EQ(g.current()->started_at, T0 - 60000);
}

TEST_F(Detection, MatchesByExactLowerCaseNamesHintsAndCustomPaths) {
    GamesSettings s;
    s.custom = {{"mine.exe", std::string("/home/u/games/mine.exe"), "Mine"}, {"free.exe", std::nullopt, "Free"}};
    g.set_settings(s);
    g.set_catalog({catalog_game(1, "Upper", {"UPPER.exe"}),  // never lower-cased: never matches
                   catalog_game(2, "Hinted", {"hinted.exe"}, std::string("dota 2 beta")),
                   catalog_game(3, "Steam launcher", {"steam.exe"})});
    g.procs.add(10, "upper.exe", image("/g/upper.exe", T0 - 60000));
    // The hint matches the folder "Dota 2 Beta" although the case differs.
    g.procs.add(11, "hinted.exe", image("C:\\Steam\\steamapps\\common\\Dota 2 Beta\\hinted.exe", T0 - 40000));
    g.procs.add(12, "Mine.exe", image("/home/u/Games/mine.exe", T0 - 30000));  // the lower-case path matches
    g.procs.add(13, "steam.exe", image("/g/steam.exe", T0 - 20000));           // never a game
    // Of the three matches, Mine started last (T0 - 30000), so the custom entry wins over the
    // hinted game.
    pass(0ms);
    ASSERT_TRUE(g.current());
    EXPECT_EQ(g.current()->key, "custom:mine.exe");
    EXPECT_EQ(g.current()->source, "custom");
    EXPECT_EQ(g.current()->name, "Mine");

    s.custom[0].path = "/home/u/games/old/mine.exe";  // another path: not this game
    g.set_settings(s);
    // With the custom path no longer matching, the hinted game at T0 - 40000 is the only match
    // left.
    pass(1000ms);
    EXPECT_EQ(g.current()->key, "game:2");

    // A custom entry without a path matches its name wherever it runs; at T0 - 25000 it is now the
    // latest start.
    g.procs.add(14, "free.exe", image("/anywhere/free.exe", T0 - 25000));
    pass(2000ms);
    EXPECT_EQ(g.current()->key, "custom:free.exe");
}

TEST_F(Detection, NativeProgramsMatchTheirExeEntries) {
    // The catalog and the user's games name Windows programs; native ones run without ".exe".
    g.set_catalog({catalog_game(1, "Hollow", {"hollow.exe"}), catalog_game(3, "Steam launcher", {"steam.exe"})});
    g.procs.add(20, "Hollow", image("/opt/Hollow/Hollow", T0 - 60000));
    g.procs.add(21, "steam", image("/home/u/.steam/ubuntu12_32/steam", T0 - 20000));  // never a game
    g.procs.add(22, "hollow.x86_64", image("/opt/other/hollow.x86_64", T0 - 15000));  // another name
    // Hollow matches the hollow.exe entry although it lacks the suffix and differs in case.
    pass(0ms);
    ASSERT_TRUE(g.current());
    EXPECT_EQ(g.current()->key, "game:1");

    GamesSettings s;
    s.custom = {{"mine.exe", std::string("/home/u/games/mine"), "Mine"}};
    g.set_settings(s);
    // The custom path compared is the native one without .exe, while the entry's name mine.exe
    // still matches the process mine.
    g.procs.add(23, "mine", image("/home/u/games/mine", T0 - 10000));
    pass(1000ms);
    ASSERT_TRUE(g.current());
    EXPECT_EQ(g.current()->key, "custom:mine.exe");
}

TEST_F(Detection, ProcessThatCannotBeLookedAtIsNeverOldEnough) {
    g.set_catalog({catalog_game(1, "Plain", {"plain.exe"}), catalog_game(2, "Hinted", {"hinted.exe"}, std::string("x"))});
    g.procs.add(10, "plain.exe");   // no image
    g.procs.add(11, "hinted.exe");  // no image: the hinted entry is skipped
    // Without an image there is no start time, so each pass waits the full 10300 ms again, as for
    // a game of age zero.
    for (auto t : {0ms, 10300ms, 20600ms}) {
        auto out = pass(t);
        EXPECT_FALSE(out.stored);
        EXPECT_EQ(out.next_wait, 10300ms);
    }
    EXPECT_FALSE(g.current());
}

TEST_F(Detection, SteamReportedCatalogGameAndItsFallback) {
    // App id 730 ties the catalog game to Steam's report, so the key comes from Steam while
    // game_id still points at catalog entry 44.
    g.set_catalog({catalog_game(44, "CS", {"cs2.exe"}, std::nullopt, 730u)});
    g.procs.add(10, "cs2.exe", image("/g/cs2.exe", T0 - 60000));
    steam_reports(730, "Counter-Strike\x01 2");
    pass(0ms);
    ASSERT_TRUE(g.current());
    EXPECT_EQ(g.current()->key, "steam:730");
    EXPECT_EQ(g.current()->source, "steam");
    EXPECT_EQ(g.current()->name, "Counter-Strike 2");  // the registry's name, control dropped
    EXPECT_EQ(g.current()->game_id, 44);
    EXPECT_EQ(g.current()->steam_appid, 730u);

    g.registry.clear();  // Steam stops reporting it: a key change, emitted at once
    auto out = pass(1000ms);
    EXPECT_TRUE(out.stored);
    EXPECT_EQ(g.current()->key, "game:44");
    EXPECT_EQ(g.current()->source, "detected");
    EXPECT_EQ(g.current()->name, "CS");
    // One event per key: steam:730, then game:44.
    EXPECT_EQ(activity_events().size(), 2u);
}

TEST_F(Detection, SteamOnlyAppIsReportedAfterTenSecondsOfReports) {
    // App 999 is in no catalog and no process matches, so its age is measured from the first pass
    // that saw it reported.
    steam_reports(999);
    auto first = pass(0ms);
    EXPECT_FALSE(first.stored);
    EXPECT_EQ(first.next_wait, 10300ms);
    auto later = pass(10300ms);
    ASSERT_TRUE(later.stored);
    EXPECT_EQ(g.current()->key, "steam:999");
    EXPECT_EQ(g.current()->name, "Игра Steam");
    EXPECT_EQ(g.current()->started_at, T0);  // the first pass that saw it
    EXPECT_FALSE(g.current()->game_id);

    // Another app forgets the first one's start; going back starts afresh.
    steam_reports(555);
    EXPECT_TRUE(pass(11000ms).stored);  // nothing old enough any more: none stored
    EXPECT_FALSE(g.current());
    steam_reports(999);
    auto again = pass(12000ms);
    EXPECT_FALSE(again.stored);
    EXPECT_EQ(again.next_wait, 10300ms);
    // Read under the cells' mutex, as every access to the state in these tests is.
    std::lock_guard l(g.cells().mu);
    EXPECT_EQ(g.cells().state.steam_first_seen.size(), 1u);
    // Only 999 is kept, with its first sighting restarted at the time it came back.
    EXPECT_EQ(g.cells().state.steam_first_seen.at(999), T0 + 12000);
}

// The environment variable names a registry key to read instead of Valve's; it is process-wide, so
// it is removed before any assertion can end the test early.
TEST_F(Detection, SteamKeyFromTheEnvironment) {
    ::setenv("QUORL_DESKTOP_TEST_STEAM_KEY", "Software\\Test\\Steam", 1);
    g.registry.set_dword("Software\\Valve\\Steam", "RunningAppID", 111);
    g.registry.set_dword("Software\\Test\\Steam", "RunningAppID", 222);
    pass(0ms);
    // A second pass 20 s later puts the first sighting past the 10-second age.
    pass(20000ms);
    ::unsetenv("QUORL_DESKTOP_TEST_STEAM_KEY");
    ASSERT_TRUE(g.current());
    EXPECT_EQ(g.current()->key, "steam:222");
}

TEST_F(Detection, HiddenKeysAreNeverReportedAndDoNotShortenTheWait) {
    GamesSettings s;
    s.hidden = {"game:1"};
    g.set_settings(s);
    g.set_catalog({catalog_game(1, "Hidden", {"hidden.exe"}), catalog_game(2, "Old", {"old.exe"})});
    g.procs.add(10, "hidden.exe", image("/g/hidden.exe", T0 - 2000));
    auto out = pass(0ms);
    // A hidden game 2000 ms old would ask for 8300 ms; since it is skipped, the wait stays at
    // 15000.
    EXPECT_EQ(out.next_wait, 15000ms);
    g.procs.add(11, "old.exe", image("/g/old.exe", T0 - 90000));
    // The hidden process is now the latest start, yet the older visible game is the one reported.
    g.procs.add(12, "hidden.exe", image("/g/hidden.exe", T0 - 1000));
    pass(1000ms);
    EXPECT_EQ(g.current()->key, "game:2");
}

TEST_F(Detection, ShowActivityOffClearsTheReportWithoutScanning) {
    g.set_catalog({catalog_game(1, "A", {"a.exe"})});
    g.procs.add(10, "a.exe", image("/g/a.exe", T0 - 60000));
    pass(0ms);
    ASSERT_TRUE(g.current());
    GamesSettings off;
    off.show_activity = false;
    g.set_settings(off);
    // Counting image lookups before the pass shows the switched-off pass reads no process image.
    const int looked = g.procs.image_calls();
    auto out = pass(1000ms);
    EXPECT_TRUE(out.stored);
    EXPECT_EQ(out.next_wait, 15000ms);
    EXPECT_FALSE(g.current());
    EXPECT_EQ(g.procs.image_calls(), looked);
    auto events = activity_events();
    ASSERT_EQ(events.size(), 2u);
    // Clearing the report is emitted as a null payload.
    EXPECT_TRUE(events[1].is_null());
    EXPECT_FALSE(pass(2000ms).stored);  // none and none: nothing
}

TEST_F(Detection, DetailChangesWaitTwentySecondsAfterTheLastEmit) {
    g.set_catalog({catalog_game(1, "Old name", {"a.exe"}, std::nullopt, 42u)});
    g.procs.add(10, "a.exe", image("/g/a.exe", T0 - 60000));
    steam_reports(42, "First");
    // The key stays steam:42 throughout; only the registry's name changes.
    ASSERT_TRUE(pass(0ms).stored);
    steam_reports(42, "Second");
    // A change within 20 s of the last emit (at 0) is held back, so the stored report keeps the
    // old name.
    EXPECT_FALSE(pass(5000ms).stored);
    EXPECT_EQ(g.current()->name, "First");
    EXPECT_FALSE(pass(19999ms).stored);
    // Exactly 20000 ms after the last emit the held change is stored.
    EXPECT_TRUE(pass(20000ms).stored);
    EXPECT_EQ(g.current()->name, "Second");
    EXPECT_EQ(activity_events().size(), 2u);
    EXPECT_FALSE(pass(21000ms).stored);  // all equal: nothing
}

// Dota 2 has run for ten minutes, Steam reports it as app 570 and the integration is on, so detect
// sees the steam:570 key.
class DotaDetails : public Detection {
protected:
    void SetUp() override {
        GamesSettings s;
        s.dota_gsi = true;
        g.set_settings(s);
        g.set_catalog({catalog_game(5, "Dota 2", {"dota2.exe"}, std::nullopt, 570u)});
        g.procs.add(10, "dota2.exe", image("/g/dota2.exe", T0 - 600000));
        steam_reports(570, "Dota 2");
    }
    // Stamps the snapshot with a monotonic receive time relative to M0 and stores it under the
    // cells' mutex.
    void post(GsiSnapshot s, std::chrono::milliseconds received_at) {
        s.received = M0 + received_at;
        std::lock_guard l(g.cells().mu);
        g.cells().state.gsi = s;
    }
    // A fresh pending wait each call, and nothing is stored or emitted, so only the returned
    // activity is checked.
    std::optional<GameActivity> detect(std::chrono::milliseconds t) {
        std::optional<std::chrono::milliseconds> pending;
        return detect_activity(*g.ctx, at(t), pending);
    }
};

TEST_F(DotaDetails, MatchStateGivesDetailsAndScore) {
    GsiSnapshot s;
    s.game_state = "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS";
    s.clock_time = 125;
    s.hero = "npc_dota_hero_antimage";
    s.kills = 3;
    s.deaths = 1;
    s.assists = 7;
    post(s, 0ms);
    // 125 s of clock time shows as 2 minutes, rounded down; the hero's internal name becomes its
    // display name and the score reads kills / deaths / assists.
    auto a = detect(1000ms);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->details, "Anti-Mage · 2 мин");
    EXPECT_EQ(a->state, "3 / 1 / 7");
    EXPECT_EQ(a->key, "steam:570");

    // A negative clock shows as 0 minutes.
    s.clock_time = -30;
    post(s, 0ms);
    EXPECT_EQ(detect(1000ms)->details, "Anti-Mage · 0 мин");
    s.hero.reset();
    s.clock_time.reset();
    post(s, 0ms);
    EXPECT_EQ(detect(1000ms)->details, "В матче · 0 мин");

    // A post received 90 seconds ago (or more) is ignored; 89.9 is still fresh.
    post(s, 0ms);
    // Received at M0, so at 90000 ms it is exactly 90 s old and dropped; the activity itself is
    // still returned.
    EXPECT_FALSE(detect(90000ms)->details);
    EXPECT_TRUE(detect(89999ms)->details);
}

TEST_F(DotaDetails, GameStatesMapToTheirTexts) {
    struct Case {
        std::optional<std::string> state;
        std::optional<std::string> details;
        std::optional<std::string> score;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "В меню", std::nullopt},
        {"DOTA_GAMERULES_STATE_INIT", "В меню", std::nullopt},
        {"DOTA_GAMERULES_STATE_HERO_SELECTION", "Выбор героя", std::nullopt},
        {"DOTA_GAMERULES_STATE_STRATEGY_TIME", "Выбор героя", std::nullopt},
        {"DOTA_GAMERULES_STATE_TEAM_SHOWCASE", "Выбор героя", std::nullopt},
        {"DOTA_GAMERULES_STATE_WAIT_FOR_MAP_TO_LOAD", "Выбор героя", std::nullopt},
        {"DOTA_GAMERULES_STATE_WAIT_FOR_PLAYERS_TO_LOAD", "Выбор героя", std::nullopt},
        {"DOTA_GAMERULES_STATE_CUSTOM_GAME_SETUP", "Выбор героя", std::nullopt},
        {"DOTA_GAMERULES_STATE_PRE_GAME", "Phantom Assassin · 1 мин", "0 / 2 / 999"},
        {"DOTA_GAMERULES_STATE_POST_GAME", "Матч завершён", "0 / 2 / 999"},
    };
    // Each case posts the same hero and a clock of 119 s (1 minute) with kills unset, so kills
    // read 0; only the pre-game and post-game rows carry a score.
    for (const auto& c : cases) {
        GsiSnapshot s;
        s.game_state = c.state;
        s.hero = "npc_dota_hero_phantom_assassin";
        s.clock_time = 119;
        s.deaths = 2;
        s.assists = 999;
        post(s, 0ms);
        auto a = detect(0ms);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->details, c.details) << c.state.value_or("(none)");
        EXPECT_EQ(a->state, c.score) << c.state.value_or("(none)");
    }
}

TEST_F(DotaDetails, NoDetailsWithoutTheIntegrationOrForOtherGames) {
    GsiSnapshot s;
    s.game_state = "DOTA_GAMERULES_STATE_POST_GAME";
    post(s, 0ms);
    GamesSettings off;  // dota_gsi false
    g.set_settings(off);
    // Switching the integration off hides details even with a snapshot present.
    EXPECT_FALSE(detect(0ms)->details);

    GamesSettings on;
    on.dota_gsi = true;
    g.set_settings(on);
    // The same exe under another catalog entry, with Steam reporting nothing, gives key game:9,
    // and no details are attached to it.
    g.set_catalog({catalog_game(9, "Other", {"dota2.exe"})});
    g.registry.clear();
    auto a = detect(0ms);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->key, "game:9");
    EXPECT_FALSE(a->details);
}

TEST(DetectionOverProcTree, FindsGamesInAProcLikeFolder) {
    // Processes as a /proc folder shows them: a Wine program and a native one.
    using namespace std::string_literals;
    test_support::TestHome home;
    const auto root = home.home() / "proc";
    // Writes one process folder: a NUL-separated cmdline, a comm, a stat line whose 22nd field is
    // the start time in clock ticks, and an exe link.
    auto add = [&](int pid, const std::string& cmdline, const std::string& exe, int ticks) {
        const auto d = root / std::to_string(pid);
        test_support::write_text(d / "cmdline", cmdline);
        test_support::write_text(d / "comm", "x\n");
        std::string stat = std::to_string(pid) + " (x) S";
        for (int f = 4; f <= 21; ++f) stat += " 0";
        test_support::write_text(d / "stat", stat + " " + std::to_string(ticks) + " 0 0");
        std::filesystem::create_symlink(exe, d / "exe");
    };
    // The Wine process's exe link is the preloader, so only its cmdline names Dota2.exe inside the
    // hinted folder; it starts at tick 500, later than the native game at tick 100.
    add(40, "C:\\Games\\Dota 2 Beta\\Dota2.exe\0-console\0"s, "/opt/wine/bin/wine64-preloader", 500);
    add(41, "/home/u/native/game\0"s, "/home/u/native/game", 100);
    proc::ProcfsProcessSource tree(root);
    steam::FakeSteamRegistry registry;
    FakeAppHandle app;
    // No windows are listed.
    GamesContext ctx(tree, registry, [] { return std::vector<TopLevelWindow>{}; });
    {
        std::lock_guard l(ctx.cells.mu);
        ctx.cells.state.catalog = {{1, "Native", {"game"}, std::nullopt, std::nullopt},
                                   {2, "Dota 2", {"dota2.exe"}, std::string("dota 2 beta"), std::nullopt}};
    }
    // Reading start times back through the tree keeps the test independent of the tick rate and
    // boot time.
    const std::int64_t started = *tree.image(40)->start_ms;  // the Wine program started last
    std::optional<std::chrono::milliseconds> pending;
    // 11 s after its start Dota 2 is past the age limit and, started last, is chosen over the
    // native game.
    auto a = detect_activity(ctx, PassTime{started + 11000, M0}, pending);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->key, "game:2");
    EXPECT_EQ(a->name, "Dota 2");
    EXPECT_EQ(a->started_at, started);
    // At 5 s nothing is returned, but pending is set.
    EXPECT_FALSE(detect_activity(ctx, PassTime{started + 5000, M0}, pending));
    // The native game started earlier and is due first.
    const std::int64_t native_age = started + 5000 - *tree.image(41)->start_ms;
    // The wait follows the native game, which reaches the age limit first, with the same 800 ms
    // floor.
    EXPECT_EQ(pending, std::chrono::milliseconds(std::max<std::int64_t>(10300 - native_age, 800)));
}

TEST(DetectionThread, WakesRunPassesAndDisconnectEndsIt) {
    FakeGames g;
    g.set_catalog({{1, "A", {"a.exe"}, std::nullopt, std::nullopt}});
    g.procs.add(10, "a.exe", proc::ProcessImage{"/g/a.exe", 1000});  // started long ago
    // The thread owns the receiver; holding the sender in an optional lets the test drop it
    // explicitly.
    auto channel = make_wake_channel();
    std::optional<WakeSender> tx(std::move(channel.first));
    std::thread t([&, rx = std::move(channel.second)]() mutable { game_detection_thread(*g.ctx, g.app, std::move(rx)); });
    tx->send();  // an immediate pass instead of the first 3-second wait
    // Polls for up to 5 s (500 times 10 ms) instead of sleeping a fixed time.
    for (int i = 0; i < 500 && g.app.events_named("game-activity").empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(g.app.events_named("game-activity").size(), 1u);
    tx.reset();  // the last sender goes away
    t.join();    // and the thread ends
}

}  // namespace
}  // namespace quorl::games

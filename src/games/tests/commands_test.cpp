/*
 * Exercises the games commands against a fake context in a temporary home. It covers show-activity
 * and hidden keys, adding and removing custom games, the snapshot and activity JSON, applying
 * settings, storing a catalog and starting the subsystem. Each successful change is expected to
 * save the settings file and send exactly one wake through the channel set up before every test. A
 * refused or failed change is expected to leave memory, the file and the wake channel untouched.
 */
#include <gtest/gtest.h>

#include "games/games_commands.h"
#include "games_fixture.h"
#include "shell/settings/settings.h"
#include "test_support/file_text.h"
#include "test_support/test_home.h"
#include "thread_names.h"

namespace quorl::games {
namespace {

using testing::FakeGames;
using test_support::TestHome;

class Commands : public ::testing::Test {
protected:
    // The sending end goes into the context so commands can wake detection; the receiving end
    // stays here so tests can count wakes.
    void SetUp() override {
        auto channel = make_wake_channel();
        g.cells().games_wake.set(std::move(channel.first));
        wakes_.emplace(std::move(channel.second));
    }
    int wakes() {
        int n = 0;
        while (wakes_->try_take()) ++n;
        return n;
    }
    // Makes every later save fail: the configuration folder's place is taken by a file.
    void break_saving() {
        std::filesystem::remove_all(home.config_dir());
        test_support::write_text(home.config_dir(), "not a folder");
    }

    TestHome home;
    FakeGames g;
    std::optional<WakeReceiver> wakes_;
};

TEST_F(Commands, SetKeepsShortHiddenKeysUpToFiveHundred) {
    std::vector<std::string> keys;
    // Keys are zero-padded to six digits, "key:000000" to "key:000599", so their order is easy to
    // read.
    for (int i = 0; i < 600; ++i) keys.push_back("key:" + std::string(6 - std::to_string(i).size(), '0') + std::to_string(i));
    // A 301-character key goes first and a 300-character one second, showing that 300 is the
    // longest length kept.
    keys.insert(keys.begin(), std::string(301, 'x'));
    keys.insert(keys.begin() + 1, std::string(300, 'y'));
    auto r = games_set(*g.ctx, false, keys);
    ASSERT_TRUE(r) << r.error();
    // The long key is dropped, then the first 500 remaining keys are kept: the 300-character key
    // plus key:000000 through key:000498.
    ASSERT_EQ(r->hidden.size(), 500u);
    EXPECT_EQ(r->hidden[0], std::string(300, 'y'));
    EXPECT_EQ(r->hidden[1], "key:000000");
    EXPECT_EQ(r->hidden[499], "key:000498");
    EXPECT_FALSE(r->show_activity);
    EXPECT_EQ(load_settings().games.hidden, r->hidden);
    // One successful save gives exactly one wake.
    EXPECT_EQ(wakes(), 1);

    // Only showActivity, or hidden as null: the hidden list stays.
    auto again = games_set(*g.ctx, true, std::nullopt);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->show_activity);
    EXPECT_EQ(again->hidden.size(), 500u);
    auto repeats = games_set(*g.ctx, std::nullopt, std::vector<std::string>{"a", "a"});
    // Repeated hidden keys are kept as given.
    EXPECT_EQ(repeats->hidden, (std::vector<std::string>{"a", "a"}));
}

TEST_F(Commands, FailedSaveChangesNothing) {
    break_saving();
    auto r = games_set(*g.ctx, false, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    // show_activity still reads as its default true, because the refused save never reached
    // memory.
    EXPECT_TRUE(games_get(*g.ctx).show_activity);
    EXPECT_EQ(wakes(), 0);
    EXPECT_FALSE(games_add_custom(*g.ctx, "a.exe", std::nullopt, "A"));
    EXPECT_FALSE(games_remove_custom(*g.ctx, "a.exe"));
    EXPECT_TRUE(games_get(*g.ctx).custom.empty());
    EXPECT_EQ(wakes(), 0);
}

TEST_F(Commands, AddCustomChecksInOrder) {
    struct Case {
        std::string exe, name, error;
    };
    // The checks run in a fixed order: executable format, then the never-game list, then the name.
    // Several cases also break a later rule, showing that the earlier check answers first.
    const std::vector<Case> cases = {
        {"game", "X", "Нужно имя exe"},
        {"exe", "", "Нужно имя exe"},  // format first, name last
        {"dir\\game.exe", "X", "Нужно имя exe"},
        {"dir/game.exe", "X", "Нужно имя exe"},
        {"game.exe.bak", "X", "Нужно имя exe"},
        {" Steam.exe ", "X", "Это лаунчер или служебная программа, а не игра"},
        {"steam.exe", "", "Это лаунчер или служебная программа, а не игра"},
        {"game.exe", " \x01\t\x7f \xC2\x85 ", "Название игры"},
    };
    for (const auto& c : cases) {
        auto r = games_add_custom(*g.ctx, c.exe, std::nullopt, c.name);
        ASSERT_FALSE(r) << c.exe;
        EXPECT_EQ(r.error(), c.error) << c.exe;
    }
    EXPECT_FALSE(std::filesystem::exists(settings_path()));  // refused before the file was read
}

TEST_F(Commands, AddCustomNormalisesAndReplaces) {
    // Surrounding whitespace, including U+3000, is trimmed, and the executable and path are
    // lowered. The control character is removed from the name and its ends are trimmed.
    auto r = games_add_custom(*g.ctx, " \tGame.EXE\u3000", std::string("C:\\Games\\Game.EXE"), " My\x01 Game ");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->custom.size(), 1u);
    EXPECT_EQ(r->custom[0].exe, "game.exe");
    EXPECT_EQ(r->custom[0].path, "c:\\games\\game.exe");
    EXPECT_EQ(r->custom[0].name, "My Game");

    ASSERT_TRUE(games_add_custom(*g.ctx, ".exe", std::nullopt, "Dot"));  // exactly ".exe" passes
    std::string long_name;
    for (int i = 0; i < 150; ++i) long_name += "я";
    // Adding an executable that is already present removes the old entry and appends the new one,
    // so the old path is not carried over.
    auto again = games_add_custom(*g.ctx, "game.exe", std::nullopt, long_name);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->custom.size(), 2u);
    EXPECT_EQ(again->custom[0].exe, ".exe");
    EXPECT_EQ(again->custom[1].exe, "game.exe");  // replaced and moved to the end
    EXPECT_FALSE(again->custom[1].path);
    // 150 characters of input keep their first 100.
    EXPECT_EQ(again->custom[1].name.size(), 200u);  // 100 two-byte characters
    EXPECT_EQ(load_settings().games.custom, again->custom);
}

TEST_F(Commands, RemoveCustomTakesItsExactHiddenKeyToo) {
    ASSERT_TRUE(games_add_custom(*g.ctx, "game.exe", std::nullopt, "G"));
    ASSERT_TRUE(games_set(*g.ctx, std::nullopt, std::vector<std::string>{"custom:game.exe", "custom:Game.exe", "x"}));
    // Only the hidden key that matches the removed game exactly goes; the differently cased key
    // and the unrelated key stay.
    auto r = games_remove_custom(*g.ctx, "game.exe");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->custom.empty());
    EXPECT_EQ(r->hidden, (std::vector<std::string>{"custom:Game.exe", "x"}));
    EXPECT_TRUE(games_remove_custom(*g.ctx, "absent.exe"));  // still saves and answers
}

TEST_F(Commands, SnapshotJsonAndGsiRunning) {
    GamesSettings s;
    s.custom = {{"a.exe", std::nullopt, "A"}, {"b.exe", std::string("/p/b.exe"), "B"}};
    s.hidden = {"k"};
    // The token is set to show that it never appears in the JSON below.
    s.gsi_token = "secret-token-never-shown";
    g.set_settings(s);
    EXPECT_EQ(write_games_json(games_get(*g.ctx)),
              R"({"show_activity":true,"hidden":["k"],"custom":[{"exe":"a.exe","path":null,"name":"A"},)"
              R"({"exe":"b.exe","path":"/p/b.exe","name":"B"}],"dota_gsi":false,"gsi_running":false,"current":null})");

    g.cells().gsi_bound = true;  // bound, but the integration is off
    EXPECT_FALSE(games_get(*g.ctx).gsi_running);
    s.dota_gsi = true;
    g.set_settings(s);
    // gsi_running needs both a bound listener and the integration switched on.
    EXPECT_TRUE(games_get(*g.ctx).gsi_running);
    g.cells().gsi_bound = false;
    EXPECT_FALSE(games_get(*g.ctx).gsi_running);

    // The negative game_id and started_at are written as they stand.
    GameActivity a{"game:1", "A", std::string("d"), std::nullopt, std::nullopt, -1, "detected", -5};
    {
        std::lock_guard l(g.cells().mu);
        g.cells().state.current = a;
    }
    // The activity object's members come in a fixed order, with missing optional members written
    // as null.
    EXPECT_EQ(write_activity_json(a),
              R"({"key":"game:1","source":"detected","steam_appid":null,"game_id":-1,"name":"A","started_at":-5,"details":"d","state":null})");
    EXPECT_NE(write_games_json(games_get(*g.ctx)).find(R"("current":{"key":"game:1")"), std::string::npos);
}

TEST_F(Commands, ApplySettingsForgetsTheGameStateWhenSwitchedOff) {
    GamesSettings on;
    on.dota_gsi = true;
    g.cells().gsi_started = true;  // a listener "runs" already: nothing is started here
    apply_games_settings(*g.ctx, on);
    {
        std::lock_guard l(g.cells().mu);
        g.cells().state.gsi = GsiSnapshot{};
    }
    // A second apply with the integration still on keeps the snapshot.
    apply_games_settings(*g.ctx, on);
    {
        std::lock_guard l(g.cells().mu);
        EXPECT_TRUE(g.cells().state.gsi);
    }
    // Default settings have the integration off, which drops the snapshot and records the setting.
    apply_games_settings(*g.ctx, GamesSettings{});
    std::lock_guard l(g.cells().mu);
    EXPECT_FALSE(g.cells().state.gsi);
    EXPECT_FALSE(g.cells().state.settings.dota_gsi);
}

TEST_F(Commands, SetCatalogKeepsFiveThousandLowerCasedEntries) {
    const auto file = home.data_dir() / "games-catalog.json";
    std::filesystem::create_directories(home.data_dir());  // as the program's own data folder is
    g.cells().catalog_path.set(file);
    std::vector<CatalogGame> list;
    // The 5001 entries have upper-case executables; only the first 5000 are expected to be stored.
    for (int i = 0; i < 5001; ++i) list.push_back({i, "G", {"G" + std::to_string(i) + ".EXE"}, std::nullopt, std::nullopt});
    list[0].exes = {"Game.EXE", "game.exe"};
    list[0].path_hint = "Steam\\Dota";
    games_set_catalog(*g.ctx, list);
    // Storing the catalog wakes detection once.
    EXPECT_EQ(wakes(), 1);
    auto stored = parse_catalog_text(test_support::read_text(file));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 5000u);
    EXPECT_EQ((*stored)[0].exes, (std::vector<std::string>{"game.exe", "game.exe"}));
    EXPECT_EQ((*stored)[0].path_hint, "steam\\dota");
    EXPECT_EQ((*stored)[4999].exes[0], "g4999.exe");
    std::lock_guard l(g.cells().mu);
    // The catalog in memory equals what the file holds.
    EXPECT_EQ(g.cells().state.catalog, *stored);
}

TEST_F(Commands, SetCatalogWithoutAFileOrWithAFailedWrite) {
    games_set_catalog(*g.ctx, {{1, "A", {"A.exe"}, std::nullopt, std::nullopt}});  // no catalog_path
    {
        std::lock_guard l(g.cells().mu);
        ASSERT_EQ(g.cells().state.catalog.size(), 1u);
        EXPECT_EQ(g.cells().state.catalog[0].exes[0], "a.exe");
    }
    FakeGames other;
    other.cells().catalog_path.set(home.home() / "no-such-folder" / "x" / "games-catalog.json");
    // The folders on this path do not exist, so the write fails, yet the catalog in memory is
    // still replaced.
    games_set_catalog(*other.ctx, {{2, "B", {"b.exe"}, std::nullopt, std::nullopt}});
    std::lock_guard l(other.cells().mu);
    EXPECT_EQ(other.cells().state.catalog.size(), 1u);
}

TEST_F(Commands, StartReadsTheCatalogWholeOrNotAtAll) {
    test_support::write_text(home.data_dir() / "games-catalog.json",
                        R"([{"id":1,"name":"A","exes":["A.EXE"]},[2,"B",["b.exe"],"hint",570]])");
    GamesSettings s;
    s.show_activity = false;
    static FakeGames* started = new FakeGames;  // its detection thread runs to the end of the tests
    start_games(*started->ctx, started->app, s, home.data_dir());
    {
        std::lock_guard l(started->cells().mu);
        ASSERT_EQ(started->cells().state.catalog.size(), 2u);
        EXPECT_EQ(started->cells().state.catalog[0].exes[0], "A.EXE");  // taken as it stands
        EXPECT_FALSE(started->cells().state.settings.show_activity);
    }
    ASSERT_TRUE(started->cells().catalog_path.get());
    EXPECT_EQ(*started->cells().catalog_path.get(), home.data_dir() / "games-catalog.json");
    EXPECT_TRUE(started->cells().games_wake.get());
    // The settings leave dota_gsi at its default, off, so no listener is started.
    EXPECT_FALSE(started->cells().gsi_started);
    EXPECT_TRUE(testing::has_thread_named("quorl-games"));

    // The second entry's id is a string, which spoils the whole file.
    test_support::write_text(home.data_dir() / "games-catalog.json",
                        R"([{"id":1,"name":"A","exes":["a.exe"]},{"id":"2","name":"B","exes":[]}])");
    static FakeGames* second = new FakeGames;
    start_games(*second->ctx, second->app, s, home.data_dir());
    {
        std::lock_guard l(second->cells().mu);
        // A file that fails to parse leaves the catalog empty rather than partly read.
        EXPECT_TRUE(second->cells().state.catalog.empty());
    }

    // A catalog file far beyond any real one (a sparse 64 GiB file) reads as unreadable.
    test_support::write_text(home.data_dir() / "games-catalog.json", R"([{"id":1,"name":"A","exes":["a.exe"]}])");
    // 64 << 30 is 68,719,476,736 bytes; resizing extends the file with zeros after the valid text.
    std::filesystem::resize_file(home.data_dir() / "games-catalog.json", std::uintmax_t{64} << 30);
    static FakeGames* third = new FakeGames;
    start_games(*third->ctx, third->app, s, home.data_dir());
    std::lock_guard l(third->cells().mu);
    EXPECT_TRUE(third->cells().state.catalog.empty());
}

TEST(RemoveCustomGame, RemovesEveryExactMatchKeepingOrder) {
    std::vector<CustomGame> list = {{"a.exe", std::nullopt, "1"}, {"b.exe", std::nullopt, "2"},
                                    {"a.exe", std::nullopt, "3"}, {"A.exe", std::nullopt, "4"}};
    // Matching is exact and case-sensitive: both "a.exe" entries go, "A.exe" stays, and the rest
    // keep their order.
    remove_custom_game(list, "a.exe");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "2");
    EXPECT_EQ(list[1].name, "4");
}

}  // namespace
}  // namespace quorl::games

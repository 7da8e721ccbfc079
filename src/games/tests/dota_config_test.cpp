/*
 * Checks switching the Dota 2 game state integration on and off: finding each Dota 2 config folder
 * across the Steam libraries of a Steam tree built inside the test's home, writing the config text
 * with a saved token, and removing it again. The SteamTree fixture writes Steam's registry file
 * and library list and creates game folders as each test needs. Tests then read back the files and
 * saved settings that games_dota_gsi and find_dota_cfg_dirs leave behind.
 */
#include <gtest/gtest.h>

#include "games/dota_config.h"
#include "games/games_context.h"
#include "platform/proc/fake_process_source.h"
#include "shell/settings/settings.h"
#include "test_support/file_text.h"
#include "test_support/test_home.h"

namespace quorl::games {
namespace {

namespace fs = std::filesystem;
using test_support::TestHome;
using test_support::read_text;
using test_support::write_text;

// The exact expected text for port 47650, with TOKEN replaced per test; values line up at fixed
// columns.
const char* kExpectedConfig =
    "\"Quorl\"\n"
    "{\n"
    "  \"uri\"        \"http://127.0.0.1:47650/\"\n"
    "  \"timeout\"    \"5.0\"\n"
    "  \"buffer\"     \"1\"\n"
    "  \"throttle\"   \"5\"\n"
    "  \"heartbeat\"  \"30\"\n"
    "  \"data\"\n"
    "  {\n"
    "    \"provider\"  \"1\"\n"
    "    \"map\"       \"1\"\n"
    "    \"player\"    \"1\"\n"
    "    \"hero\"      \"1\"\n"
    "  }\n"
    "  \"auth\"\n"
    "  {\n"
    "    \"token\"     \"TOKEN\"\n"
    "  }\n"
    "}\n";

std::string expected_config(const std::string& token) {
    std::string t = kExpectedConfig;
    // TOKEN is five characters and occurs once in the template, so the first match is the whole
    // placeholder.
    t.replace(t.find("TOKEN"), 5, token);
    return t;
}

// A Steam installation inside the test's home: Steam's own folder and further libraries.
class SteamTree : public ::testing::Test {
protected:
    // The window provider returns none, as these tests only look at files and settings.
    SteamTree() : ctx(procs, registry, [] { return std::vector<TopLevelWindow>{}; }) {
        ctx.cells.gsi_started = true;  // switching on must not open the real port in unit tests
    }

    // The name has a space and starts upper-case, which the sort-order tests rely on.
    fs::path steam() const { return home.home() / "Steam Root"; }
    fs::path library(const std::string& name) const { return home.home() / name; }
    // The folder a library's Dota 2 copy is expected under; cfg adds the integration folder the
    // config file goes into.
    static fs::path dota(const fs::path& lib) { return lib / "steamapps" / "common" / "dota 2 beta" / "game" / "dota"; }
    static fs::path cfg(const fs::path& lib) { return dota(lib) / "cfg" / "gamestate_integration"; }

    // Wraps the given key block in the HKCU section of .steam/registry.vdf under the test home.
    void write_registry(const std::string& key_block) {
        write_text(home.home() / ".steam" / "registry.vdf",
                   "\"Registry\"\n{\n\t\"HKCU\"\n\t{\n" + key_block + "\t}\n}\n");
    }
    void install_steam() {
        write_registry("\t\t\"Software\" { \"Valve\" { \"Steam\" {\n\t\t\t\"SteamPath\"\t\t\"" + steam().string() +
                       "\"\n\t\t} } }\n");
    }
    // The library list inside the Steam folder that install_steam points at.
    void write_libraries(const std::string& body) {
        write_text(steam() / "steamapps" / "libraryfolders.vdf", "\"libraryfolders\"\n{\n" + body + "}\n");
    }
    static std::string path_line(const std::string& value) { return "\t\t\"path\"\t\t\"" + value + "\"\n"; }

    TestHome home;
    proc::FakeProcessSource procs;
    steam::VdfSteamRegistry registry;
    // Declared after procs and registry, which it is built from, so those are constructed first
    // and outlive it.
    GamesContext ctx;
};

TEST_F(SteamTree, FindsEveryCopyOnceInPathOrder) {
    install_steam();
    fs::create_directories(dota(steam()));
    fs::create_directories(dota(library("lib\\two")));
    fs::create_directories(library("no dota"));
    // The Steam folder listed again, a library twice (once with doubled backslashes, as the file
    // escapes them), an empty path and a library without the game.
    write_libraries("\t\"0\"\n\t{\n" + path_line(steam().string()) + "\t\t\"label\"\t\t\"\"\n\t}\n" +
                    "\t\"1\"\n\t{\n" + path_line(home.home().string() + "/lib\\\\two") + "\t}\n" +
                    "\t\"2\"\n\t{\n" + path_line(home.home().string() + "/lib\\two") + "\t}\n" +
                    "\t\"3\"\n\t{\n\t\t\"path\"\t\t\"\"\n\t}\n" +
                    "   \"path\"   \"\"\"" + library("no dota").string() + "\"\"  \n");
    // The Steam folder listed twice and the library spelled two ways each give one result; the
    // empty path and the folder without the game give none.
    auto dirs = find_dota_cfg_dirs(ctx);
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(dirs[0], cfg(steam()));  // "Steam Root" sorts before "lib\two" (upper case first)
    EXPECT_EQ(dirs[1], cfg(library("lib\\two")));
}

TEST_F(SteamTree, UnreadableLibraryListSearchesOnlySteam) {
    install_steam();
    fs::create_directories(dota(steam()));
    fs::create_directories(dota(library("other")));
    // This byte makes the list unreadable; the library it names has the game but is not searched.
    write_text(steam() / "steamapps" / "libraryfolders.vdf", "\"path\" \"" + library("other").string() + "\xff\"\n");
    auto dirs = find_dota_cfg_dirs(ctx);
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(dirs[0], cfg(steam()));
}

TEST_F(SteamTree, SwitchingOnWritesEveryConfigAndKeepsTheToken) {
    install_steam();
    fs::create_directories(dota(steam()));
    fs::create_directories(dota(library("second")));
    write_libraries("\t\"1\"\n\t{\n" + path_line(library("second").string()) + "\t}\n");

    auto r = games_dota_gsi(ctx, true);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->dota_gsi);
    // The token is created on first switch-on: 48 lower-case hex characters.
    const std::string token = load_settings().games.gsi_token;
    ASSERT_EQ(token.size(), 48u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(load_settings().games.dota_gsi);
    for (const auto& lib : {steam(), library("second")})
        EXPECT_EQ(read_text(cfg(lib) / "gamestate_integration_quorl.cfg"), expected_config(token)) << lib;
    {
        std::lock_guard l(ctx.cells.mu);
        EXPECT_EQ(ctx.cells.state.settings.gsi_token, token);  // the listener sees it
    }

    // Again: the same token; an older file is replaced whole.
    write_text(cfg(steam()) / "gamestate_integration_quorl.cfg", std::string(5000, 'x'));
    // Switching on again keeps the token and overwrites the 5000-byte file rather than appending.
    ASSERT_TRUE(games_dota_gsi(ctx, true));
    EXPECT_EQ(load_settings().games.gsi_token, token);
    EXPECT_EQ(read_text(cfg(steam()) / "gamestate_integration_quorl.cfg"), expected_config(token));

    // Off: files removed, the token stays, the last snapshot is forgotten.
    {
        std::lock_guard l(ctx.cells.mu);
        // A snapshot is planted so switching off can be seen to clear it.
        ctx.cells.state.gsi = GsiSnapshot{};
    }
    auto off = games_dota_gsi(ctx, false);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->dota_gsi);
    EXPECT_FALSE(fs::exists(cfg(steam()) / "gamestate_integration_quorl.cfg"));
    EXPECT_FALSE(fs::exists(cfg(library("second")) / "gamestate_integration_quorl.cfg"));
    EXPECT_EQ(load_settings().games.gsi_token, token);
    std::lock_guard l(ctx.cells.mu);
    EXPECT_FALSE(ctx.cells.state.gsi);
}

TEST_F(SteamTree, ShortTokensAreReplaced) {
    install_steam();
    fs::create_directories(dota(steam()));
    // Each round saves its own token first: 31 and 0 characters are replaced with a new
    // 48-character one, 32 is kept, so 32 is the shortest accepted.
    for (std::size_t len : {31u, 32u, 0u}) {
        Settings s = load_settings();
        s.games.gsi_token = std::string(len, 'k');
        ASSERT_TRUE(save_settings(s));
        ASSERT_TRUE(games_dota_gsi(ctx, true));
        const std::string now = load_settings().games.gsi_token;
        if (len >= 32) EXPECT_EQ(now, std::string(len, 'k'));
        else EXPECT_EQ(now.size(), 48u);
        EXPECT_EQ(read_text(cfg(steam()) / "gamestate_integration_quorl.cfg"), expected_config(now));
    }
}

TEST_F(SteamTree, WithoutSteamOnFailsAndOffStillStores) {
    // No registry file at all: the search finds nothing and switching on fails.
    auto on = games_dota_gsi(ctx, true);
    ASSERT_FALSE(on);
    EXPECT_EQ(on.error(), "Dota 2 не найдена в библиотеках Steam");
    EXPECT_EQ(load_settings().games.gsi_token.size(), 48u);  // the new token stays saved
    EXPECT_FALSE(load_settings().games.dota_gsi);

    install_steam();  // Steam without the game
    EXPECT_EQ(games_dota_gsi(ctx, true).error(), "Dota 2 не найдена в библиотеках Steam");

    Settings s = load_settings();
    s.games.dota_gsi = true;
    ASSERT_TRUE(save_settings(s));
    // With Steam gone, switching off still succeeds and saves false.
    fs::remove_all(home.home() / ".steam");
    auto off = games_dota_gsi(ctx, false);
    ASSERT_TRUE(off);
    EXPECT_FALSE(load_settings().games.dota_gsi);
}

TEST_F(SteamTree, WriteFailureStopsAtThatFolder) {
    install_steam();
    fs::create_directories(dota(steam()));
    fs::create_directories(dota(library("A-first")));
    write_libraries(path_line(library("A-first").string()));
    // A file where the config folder should be: its creation fails, the later folder is untouched.
    write_text(cfg(library("A-first")), "in the way");
    // A-first sorts before Steam Root, so it is written first and fails, leaving Steam's folder
    // and the setting untouched.
    auto r = games_dota_gsi(ctx, true);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    EXPECT_FALSE(fs::exists(cfg(steam()) / "gamestate_integration_quorl.cfg"));
    EXPECT_FALSE(load_settings().games.dota_gsi);
}

TEST_F(SteamTree, TestKeyChoosesAnotherSteam) {
    install_steam();
    fs::create_directories(dota(steam()));
    fs::create_directories(dota(library("test steam")));
    write_registry("\t\t\"Software\" {\n\t\t\t\"Valve\" { \"Steam\" { \"SteamPath\" \"" + steam().string() +
                   "\" } }\n\t\t\t\"QuorlTest\" { \"SteamPath\" \"" + library("test steam").string() + "\" }\n\t\t}\n");
    // The variable names a registry key whose SteamPath replaces Valve's, so only the test Steam's
    // library is searched.
    home.set_env("QUORL_DESKTOP_TEST_STEAM_KEY", "Software\\QuorlTest");
    auto dirs = find_dota_cfg_dirs(ctx);
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(dirs[0], cfg(library("test steam")));
}

TEST(GsiConfigText, HasNineteenLinesWithValuesAtTheirColumns) {
    // Port and token are the only inputs; 19 newlines means one per line, the last included.
    const std::string t = gsi_config_text(47650, "abc");
    EXPECT_EQ(t, expected_config("abc"));
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 19);
}

}  // namespace
}  // namespace quorl::games

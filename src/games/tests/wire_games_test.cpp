// The games commands as the dispatcher calls them: argument decoding and answers.
#include <gtest/gtest.h>

#include "app/command.h"
#include "platform/app_handle/fake_app_handle.h"
#include "test_support/test_home.h"

namespace quorl::app {
// Registers the games commands into a command table.
void wire_games(CommandTable& table);
}

namespace quorl::games {
namespace {

using app::CommandCall;
using app::CommandTable;

// Each test gets a private home from TestHome and a table freshly wired with the games commands.
class WireGames : public ::testing::Test {
protected:
    void SetUp() override {
        home.set_env("DISPLAY", std::nullopt);  // no desktop in unit tests
        app::wire_games(table);
    }

    Result<quorl::json> call(const std::string& name, const char* args) {
        // Looks for an immediate body first, then a blocking one. The args text is parsed as JSON
        // and passed with the fake app handle.
        const app::HereBody* body = table.here_body(name);
        if (!body) body = table.blocking_body(name);
        EXPECT_TRUE(body) << name;
        if (!body) return fail("not wired");
        CommandCall c(name, quorl::json::parse(args), handle);
        return (*body)(c);
    }

    test_support::TestHome home;
    CommandTable table;
    FakeAppHandle handle;
};

TEST_F(WireGames, EveryCommandRunsAtOnceButTheListingOfRunningPrograms) {
    for (const char* name : {"games_get", "games_set", "games_set_catalog", "games_add_custom", "games_remove_custom",
                             "games_dota_gsi"})
        EXPECT_TRUE(table.here_body(name)) << name;
    // It asks the X server and reads /proc: on the blocking pool, never on the main thread.
    EXPECT_TRUE(table.blocking_body("games_running"));
}

TEST_F(WireGames, ArgumentErrorsComeBeforeTheBody) {
    struct Case {
        const char* name;
        const char* args;
        const char* error;
    };
    // Arguments are decoded before any body runs, and the error names the argument and the
    // command. With two bad arguments, showActivity is the one reported.
    for (Case c : {
             Case{"games_set", R"({"showActivity":"yes","hidden":5})",
                  "invalid args `showActivity` for command `games_set`: invalid type: string \"yes\", expected a boolean"},
             Case{"games_set", R"({"hidden":["a",1]})",
                  "invalid args `hidden` for command `games_set`: invalid type: integer `1`, expected a string"},
             Case{"games_set_catalog", R"({"games":[{"id":1,"name":"A"}]})",
                  "invalid args `games` for command `games_set_catalog`: missing field `exes`"},
             Case{"games_set_catalog", R"({})",
                  "invalid args `games` for command `games_set_catalog`: command games_set_catalog missing required key games"},
             Case{"games_add_custom", R"({"exe":"a.exe","path":3,"name":"A"})",
                  "invalid args `path` for command `games_add_custom`: invalid type: integer `3`, expected a string"},
             Case{"games_add_custom", R"({"exe":"a.exe"})",
                  "invalid args `name` for command `games_add_custom`: command games_add_custom missing required key name"},
             Case{"games_remove_custom", R"({"exe":null})",
                  "invalid args `exe` for command `games_remove_custom`: invalid type: null, expected a string"},
             Case{"games_dota_gsi", R"({})",
                  "invalid args `enabled` for command `games_dota_gsi`: command games_dota_gsi missing required key enabled"},
         }) {
        auto r = call(c.name, c.args);
        ASSERT_FALSE(r) << c.name << " " << c.args;
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST_F(WireGames, AnswersCarryTheSnapshot) {
    auto added = call("games_add_custom", R"({"exe":" Game.EXE ","name":"Game"})");
    ASSERT_TRUE(added) << added.error();
    // The exe is trimmed and lower-cased, and a missing path becomes null. The answer also carries
    // gsi_running and current.
    EXPECT_EQ((*added)["custom"], quorl::json::parse(R"([{"exe":"game.exe","path":null,"name":"Game"}])"));
    EXPECT_EQ((*added)["gsi_running"], false);
    EXPECT_TRUE((*added)["current"].is_null());
    // steam.exe is refused as a launcher or utility program.
    EXPECT_EQ(call("games_add_custom", R"({"exe":"steam.exe","name":"S"})").error(),
              "Это лаунчер или служебная программа, а не игра");
    auto removed = call("games_remove_custom", R"({"exe":"game.exe"})");
    ASSERT_TRUE(removed);
    EXPECT_TRUE((*removed)["custom"].empty());
    // Catalog entries are accepted as positional arrays; entries given as objects need an exes
    // field, as the errors test shows.
    auto catalog = call("games_set_catalog", R"({"games":[[1,"A",["A.exe"],null,null]]})");
    ASSERT_TRUE(catalog);
    EXPECT_TRUE(catalog->is_null());
    auto running = call("games_running", "{}");
    ASSERT_TRUE(running);
    // Without DISPLAY the listing still answers, with an array.
    EXPECT_TRUE(running->is_array());  // no display here: nothing to list
}

}  // namespace
}  // namespace quorl::games

// The program's real command table, as start-up wires it: every one of the 34 commands has a body
// of the kind the dispatcher runs it as, and no other name is taken.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/wiring.h"
#include "platform/app_handle/fake_app_handle.h"

namespace quorl::app {
namespace {

struct Row {
    const char* name;
    Runs runs;
};

// here: at once on the delivering thread; blocking: on the blocking pool (they wait on the
// keyring, D-Bus, the X server or /proc, so they leave the delivering thread); task: a coroutine
// on the task runtime.
constexpr Row kProgramCommands[] = {
    {"notify", Runs::blocking},         {"connect", Runs::task},
    {"app_info", Runs::here},           {"tray_get", Runs::here},
    {"tray_set", Runs::here},           {"attention", Runs::here},
    {"set_theme", Runs::here},          {"games_get", Runs::here},
    {"games_set", Runs::here},          {"endpoints", Runs::task},
    {"set_unread", Runs::here},         {"ptt_set_key", Runs::here},
    {"hotkeys_set", Runs::here},        {"screen_stop", Runs::task},
    {"snap_layout", Runs::here},        {"session_get", Runs::blocking},
    {"session_put", Runs::blocking},    {"screen_start", Runs::task},
    {"screen_audio", Runs::task},       {"update_check", Runs::task},
    {"autostart_get", Runs::here},      {"autostart_set", Runs::here},
    {"screen_update", Runs::task},      {"update_status", Runs::here},
    {"window_active", Runs::here},      {"games_running", Runs::blocking},
    {"screen_sources", Runs::task},     {"update_install", Runs::task},
    {"games_dota_gsi", Runs::here},     {"endpoint_prefer", Runs::task},
    {"games_add_custom", Runs::here},   {"endpoint_failover", Runs::task},
    {"games_set_catalog", Runs::here},  {"games_remove_custom", Runs::here},
};

TEST(ProgramCommandTable, WiresEveryCommandAsItRunsAndTakesNoOtherName) {
    CommandTable table;
    wire_all(table);
    FakeAppHandle app;

    std::set<std::string> names;
    int tasks = 0;
    for (const Row& row : kProgramCommands) {
        SCOPED_TRACE(row.name);
        names.insert(row.name);
        EXPECT_EQ(command_kind(row.name), row.runs);
        EXPECT_EQ(table.here_body(row.name) != nullptr, row.runs == Runs::here);
        EXPECT_EQ(table.blocking_body(row.name) != nullptr, row.runs == Runs::blocking);
        EXPECT_EQ(table.task_body(row.name) != nullptr, row.runs == Runs::task);
        tasks += row.runs == Runs::task;
    }
    EXPECT_EQ(names.size(), 34u);
    EXPECT_EQ(tasks, 11);

    // Near misses of every name, and names that were never commands of the program.
    std::vector<std::string> others = {"", "probe_server", "reset_server", "save_server", "app", "quit"};
    for (const Row& row : kProgramCommands) {
        const std::string n = row.name;
        std::string upper = n;
        upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
        others.insert(others.end(), {upper, n + " ", " " + n, n.substr(0, n.size() - 1), n + "s",
                                     std::string(n) + '\0', "core:" + n});
    }
    for (const std::string& name : others) {
        EXPECT_FALSE(command_kind(name)) << name;
        bool answered = false;
        EXPECT_FALSE(dispatch_command(table, CommandCall(name, json::object(), app), [&](Answer) { answered = true; }))
            << name;
        EXPECT_FALSE(answered) << name;
    }
}

}  // namespace
}  // namespace quorl::app

// The dispatcher on its own: exact name matching, where bodies run, the argument decoding rules
// and texts for every kind of argument, and exactly one answer per accepted call.
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/app_handle/fake_app_handle.h"

namespace quorl {

struct TestArgs {
    std::string source;
    std::uint32_t fps = 0;
};
template <>
struct RecordSpec<TestArgs> {
    static constexpr const char* name = "TestArgs";
    static auto fields() { return std::tuple{field("source", &TestArgs::source), field("fps", &TestArgs::fps)}; }
};

namespace app {
namespace {

// Bodies that decode their arguments exactly as the program's commands do and echo the values.
CommandTable echo_table() {
    CommandTable t;
    t.set_blocking("notify", [](CommandCall& c) -> Answer {
        auto title = c.arg<std::string>("title");
        if (!title) return std::move(title).take_error();
        auto body = c.arg<std::string>("body");
        if (!body) return std::move(body).take_error();
        return json{*title, *body};
    });
    t.set_here("set_unread", [](CommandCall& c) -> Answer {
        auto m = c.arg<std::uint32_t>("mentions");
        if (!m) return std::move(m).take_error();
        auto u = c.arg<bool>("unread");
        if (!u) return std::move(u).take_error();
        return json{*m, *u};
    });
    t.set_here("set_theme", [](CommandCall& c) -> Answer {
        auto d = c.arg<bool>("dark");
        if (!d) return std::move(d).take_error();
        return json(*d);
    });
    t.set_here("games_set", [](CommandCall& c) -> Answer {
        auto show = c.arg<std::optional<bool>>("showActivity");
        if (!show) return std::move(show).take_error();
        auto hidden = c.arg<std::optional<std::vector<std::string>>>("hidden");
        if (!hidden) return std::move(hidden).take_error();
        return json{show->has_value() ? json(**show) : json(nullptr), hidden->has_value() ? json(**hidden) : json(nullptr)};
    });
    t.set_blocking("session_put", [](CommandCall& c) -> Answer {
        auto token = c.arg<std::optional<std::string>>("token");
        if (!token) return std::move(token).take_error();
        return token->has_value() ? json(**token) : json(nullptr);
    });
    t.set_here("ptt_set_key", [](CommandCall& c) -> Answer {
        auto code = c.arg<std::string>("code");
        if (!code) return std::move(code).take_error();
        return json(*code);
    });
    t.set_here("games_set_catalog", [](CommandCall& c) -> Answer {
        auto games = c.arg<std::vector<TestArgs>>("games");
        if (!games) return std::move(games).take_error();
        json out = json::array();
        for (const auto& g : *games) out.push_back(json{g.source, g.fps});
        return out;
    });
    t.set_here("app_info", [](CommandCall&) -> Answer { return json("ran"); });
    t.set_task("endpoint_prefer", [](CommandCall c) -> boost::asio::awaitable<Answer> {
        auto id = c.arg<std::optional<std::string>>("id");
        if (!id) co_return std::move(id).take_error();
        auto resume = c.arg<std::optional<json>>("resume");
        if (!resume) co_return std::move(resume).take_error();
        co_return json{id->has_value() ? json(**id) : json(nullptr), resume->value_or(json("none"))};
    });
    t.set_task("screen_start", [](CommandCall c) -> boost::asio::awaitable<Answer> {
        auto args = c.arg<TestArgs>("args");
        if (!args) co_return std::move(args).take_error();
        co_return json{args->source, args->fps};
    });
    return t;
}

// Dispatches one call and waits for its answers; counts how many arrive.
struct Outcome {
    bool accepted = false;
    int answers = 0;
    std::optional<Answer> answer;
};

Outcome run(const CommandTable& table, const std::string& name, CallArgs args) {
    static FakeAppHandle app;
    auto answered = std::make_shared<std::promise<Answer>>();
    auto count = std::make_shared<std::atomic<int>>(0);
    Outcome out;
    out.accepted = dispatch_command(table, CommandCall(name, std::move(args), app), [answered, count](Answer a) {
        if (count->fetch_add(1) == 0) answered->set_value(std::move(a));
    });
    if (out.accepted) {
        auto fut = answered->get_future();
        EXPECT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
        out.answer = fut.get();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a second answer would show up now
    }
    out.answers = count->load();
    return out;
}

TEST(Dispatcher, KnowsExactlyTheProgramsCommands) {
    const char* here[] = {"app_info", "tray_get", "tray_set", "attention", "set_theme", "games_get",
                          "games_set", "set_unread", "ptt_set_key", "hotkeys_set", "snap_layout",
                          "autostart_get", "autostart_set", "update_status", "window_active",
                          "games_dota_gsi", "games_add_custom", "games_set_catalog", "games_remove_custom"};
    // These wait on the desktop's services (D-Bus, the keyring, the X server): never on the main thread.
    const char* blocking[] = {"notify", "session_get", "session_put", "games_running"};
    const char* task[] = {"connect", "endpoints", "screen_stop", "screen_start", "screen_audio", "update_check",
                          "screen_update", "screen_sources", "update_install", "endpoint_prefer", "endpoint_failover"};
    for (auto n : here) EXPECT_EQ(command_kind(n), Runs::here) << n;
    for (auto n : blocking) EXPECT_EQ(command_kind(n), Runs::blocking) << n;
    for (auto n : task) EXPECT_EQ(command_kind(n), Runs::task) << n;
    EXPECT_EQ(std::size(here) + std::size(blocking) + std::size(task), 34u);

    CommandTable table = echo_table();
    for (const char* n : {"Notify", "notify ", " notify", "", "probe_server", "reset_server", "save_server",
                          "window-active", "games_remove_custom_", "notifx"}) {
        Outcome o = run(table, n, json::object());
        EXPECT_FALSE(o.accepted) << n;
        EXPECT_EQ(o.answers, 0) << n;
    }
}

TEST(Dispatcher, DecodesArgumentsWithTheProgramsRules) {
    struct Case {
        const char* name;
        const char* args;
        std::optional<const char*> value;  // the answer's JSON on success
        std::optional<const char*> error;  // else the failure text
    };
    const Case cases[] = {
        {"notify", R"({"title":"a","body":"b","extra":1})", R"(["a","b"])", {}},
        {"notify", R"({"body":"b"})", {}, "invalid args `title` for command `notify`: command notify missing required key title"},
        {"notify", R"({"title":null,"body":"b"})", {}, "invalid args `title` for command `notify`: invalid type: null, expected a string"},
        {"notify", R"({"title":"a","body":7})", {}, "invalid args `body` for command `notify`: invalid type: integer `7`, expected a string"},
        {"notify", "[]", {}, "invalid args `title` for command `notify`: command notify missing required key title"},
        {"set_unread", R"({"mentions":4294967295,"unread":true})", "[4294967295,true]", {}},
        {"set_unread", R"({"mentions":4294967296,"unread":true})", {}, "invalid args `mentions` for command `set_unread`: invalid value: integer `4294967296`, expected u32"},
        {"set_unread", R"({"mentions":-1,"unread":true})", {}, "invalid args `mentions` for command `set_unread`: invalid value: integer `-1`, expected u32"},
        {"set_unread", R"({"mentions":3.5,"unread":true})", {}, "invalid args `mentions` for command `set_unread`: invalid type: floating point `3.5`, expected u32"},
        {"set_unread", R"({"mentions":"3","unread":true})", {}, "invalid args `mentions` for command `set_unread`: invalid type: string \"3\", expected u32"},
        {"set_unread", R"({"mentions":"3"})", {}, "invalid args `mentions` for command `set_unread`: invalid type: string \"3\", expected u32"},
        {"set_unread", R"({"mentions":1})", {}, "invalid args `unread` for command `set_unread`: command set_unread missing required key unread"},
        {"set_theme", R"({"dark":null})", {}, "invalid args `dark` for command `set_theme`: invalid type: null, expected a boolean"},
        {"set_theme", R"({"dark":false,"light":true})", "false", {}},
        {"games_set", R"({"show_activity":false})", "[null,null]", {}},
        {"games_set", R"({"showActivity":false,"hidden":["x"]})", R"([false,["x"]])", {}},
        {"games_set", R"({"showActivity":null,"hidden":[1]})", {}, "invalid args `hidden` for command `games_set`: invalid type: integer `1`, expected a string"},
        {"session_put", "{}", "null", {}},
        {"session_put", R"({"token":null})", "null", {}},
        {"session_put", R"({"token":5})", {}, "invalid args `token` for command `session_put`: invalid type: integer `5`, expected a string"},
        {"ptt_set_key", R"({"code":""})", R"("")", {}},
        {"ptt_set_key", R"({"code":null})", {}, "invalid args `code` for command `ptt_set_key`: invalid type: null, expected a string"},
        {"games_set_catalog", R"({"games":[{"source":"m:1","fps":30,"x":0},["w:2",60]]})", R"([["m:1",30],["w:2",60]])", {}},
        {"games_set_catalog", R"({"games":[{"source":"m:1"}]})", {}, "invalid args `games` for command `games_set_catalog`: missing field `fps`"},
        {"games_set_catalog", R"({"games":null})", {}, "invalid args `games` for command `games_set_catalog`: invalid type: null, expected a sequence"},
        {"app_info", R"("anything")", R"("ran")", {}},
        {"endpoint_prefer", R"({"id":"a","resume":{"k":1}})", R"(["a",{"k":1}])", {}},
        {"endpoint_prefer", R"({"resume":null})", R"([null,"none"])", {}},
        {"endpoint_prefer", R"({"id":7})", {}, "invalid args `id` for command `endpoint_prefer`: invalid type: integer `7`, expected a string"},
        {"screen_start", R"({"args":["m:1",30]})", R"(["m:1",30])", {}},
        {"screen_start", R"({"args":["m:1"]})", {}, "invalid args `args` for command `screen_start`: invalid length 1, expected struct TestArgs with 2 elements"},
        {"screen_start", "{}", {}, "invalid args `args` for command `screen_start`: command screen_start missing required key args"},
    };
    CommandTable table = echo_table();
    for (const auto& c : cases) {
        Outcome o = run(table, c.name, json::parse(c.args));
        ASSERT_TRUE(o.accepted) << c.name;
        EXPECT_EQ(o.answers, 1) << c.name << " " << c.args;
        ASSERT_TRUE(o.answer.has_value());
        if (c.value) {
            ASSERT_TRUE(o.answer->ok()) << c.name << " " << c.args << ": " << o.answer->error();
            EXPECT_EQ(o.answer->value(), json::parse(*c.value)) << c.name << " " << c.args;
        } else {
            ASSERT_FALSE(o.answer->ok()) << c.name << " " << c.args;
            EXPECT_EQ(o.answer->error(), *c.error) << c.name << " " << c.args;
        }
    }
}

TEST(Dispatcher, RawBytesPayloads) {
    CommandTable table = echo_table();
    Outcome bytes_arg = run(table, "notify", RawBytes{{1, 2, 3}});
    ASSERT_TRUE(bytes_arg.answer.has_value());
    EXPECT_EQ(bytes_arg.answer->error(),
              "invalid args `title` for command `notify`: command notify expected a value for key title but the IPC "
              "call used a bytes payload");
    Outcome no_args = run(table, "app_info", RawBytes{{1, 2, 3}});
    ASSERT_TRUE(no_args.answer.has_value());
    EXPECT_EQ(no_args.answer->value(), json("ran"));
    Outcome in_task = run(table, "endpoint_prefer", RawBytes{{9}});
    ASSERT_TRUE(in_task.answer.has_value());
    EXPECT_EQ(in_task.answers, 1);
    EXPECT_FALSE(in_task.answer->ok());
}

// A door that a body waits at until the test opens it. The wait is bounded only so that a
// dispatcher that ran the body on the test's own thread fails the test instead of hanging it.
struct Door {
    std::promise<void> open_promise;
    std::shared_future<void> opened = open_promise.get_future().share();
    void wait() const { opened.wait_for(std::chrono::seconds(20)); }
    void open() { open_promise.set_value(); }
};

TEST(Dispatcher, BlockingBodiesRunOffTheDeliveringThreadInCallOrderPerLane) {
    Door door;
    std::mutex mu;
    std::vector<std::string> ran;  // in the order the bodies ran
    std::set<std::thread::id> threads;
    auto body = [&](std::string what, bool waits) {
        return [&, what, waits](CommandCall&) -> Answer {
            if (waits) door.wait();
            std::lock_guard lock(mu);
            ran.push_back(what);
            threads.insert(std::this_thread::get_id());
            return json(what);
        };
    };
    CommandTable table;
    table.set_blocking("session_put", body("put", true), "session");
    table.set_blocking("session_get", body("get", false), "session");
    table.set_blocking("notify", body("notify", false));

    static FakeAppHandle app;
    std::vector<std::promise<Answer>> answers(3);
    std::atomic<int> answered{0};
    auto send = [&](const char* name, std::size_t slot) {
        return dispatch_command(table, CommandCall(name, json::object(), app), [&, slot](Answer a) {
            ++answered;  // counted before the answer shows, so the count is current when it does
            answers[slot].set_value(std::move(a));
        });
    };
    // The put waits at the door; the dispatcher returns at once all the same.
    ASSERT_TRUE(send("session_put", 0));
    ASSERT_TRUE(send("session_get", 1));
    ASSERT_TRUE(send("notify", 2));
    // Another lane is not held up by the waiting put; the get of the put's lane is.
    auto notified = answers[2].get_future();
    ASSERT_EQ(notified.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(notified.get().value(), json("notify"));
    EXPECT_EQ(answered.load(), 1);

    door.open();
    auto put = answers[0].get_future(), get = answers[1].get_future();
    ASSERT_EQ(get.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(put.get().value(), json("put"));
    EXPECT_EQ(get.get().value(), json("get"));
    std::lock_guard lock(mu);
    EXPECT_EQ(ran, (std::vector<std::string>{"notify", "put", "get"}));
    EXPECT_FALSE(threads.count(std::this_thread::get_id()));
}

TEST(Dispatcher, UnwiredCommandsSayTheyAreNotAvailable) {
    CommandTable empty;
    for (const char* n : {"tray_get", "connect", "session_get"}) {
        Outcome o = run(empty, n, json::object());
        ASSERT_TRUE(o.accepted);
        EXPECT_EQ(o.answers, 1);
        EXPECT_EQ(o.answer->error(), not_available_text(n));
    }
}

}  // namespace
}  // namespace app
}  // namespace quorl

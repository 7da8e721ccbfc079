/*
 * Drives the hotkeys_set and ptt_set_key commands through the real command table and dispatcher
 * with a fake app handle. It then reads the process-wide binding list under its mutex to check
 * what each call stored or left untouched.
 */
#include <gtest/gtest.h>

#include "app/dispatcher.h"
#include "app/wiring.h"
#include "core/json_text.h"
#include "hotkeys/hotkey_dispatch.h"
#include "platform/app_handle/fake_app_handle.h"

namespace quorl::app {
void wire_hotkeys(CommandTable& table);
}

namespace quorl::hotkeys {
namespace {

class HotkeyCommands : public testing::Test {
protected:
    // The binding list lives in hotkey_state() for the whole process, so each test empties it
    // first to keep one test's bindings out of the next.
    void SetUp() override {
        app::wire_hotkeys(table_);
        set_bindings({});
    }

    // Calls the command with the JSON text as arguments and gives its answer.
    app::Answer call(const char* name, const char* args) {
        auto parsed = parse_json_strict(args);
        EXPECT_TRUE(parsed.ok()) << args;
        std::optional<app::Answer> answer;
        // The outer expectation checks that the dispatcher handled the call; the answer itself
        // arrives only through the callback, which the following check confirms ran.
        EXPECT_TRUE(app::dispatch_command(table_, app::CommandCall(name, *parsed, app_),
                                          [&](app::Answer a) { answer = std::move(a); }));
        EXPECT_TRUE(answer.has_value());
        // Without an answer, a failed Answer is returned so that the caller's assertions fail
        // instead of reading an empty optional.
        return answer ? std::move(*answer) : app::Answer(fail("no answer"));
    }

    static std::vector<HotkeyBinding> bindings() {
        // The list is copied out under the shared state's mutex, so the caller gets a snapshot and
        // not a reference into shared state.
        std::lock_guard lock(hotkey_state().mu);
        return hotkey_state().state.bindings;
    }

    app::CommandTable table_;
    FakeAppHandle app_;
};

TEST_F(HotkeyCommands, HotkeysSetTakesBothFormsAndDropsInvalidCombos) {
    // Both entry forms are accepted: an object with action and combo, where an extra field is
    // ignored, and a two-element array of action then combo. A combo that fails to parse, here the
    // lowercase ctrl, drops only its own entry, and the command still succeeds with a null answer.
    auto a = call("hotkeys_set",
                  R"({"binds":[{"combo":"Ctrl+KeyM","action":"mute","extra":1},["ptt","Mouse5"],["x","ctrl+KeyQ"]]})");
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_TRUE(a->is_null());
    EXPECT_EQ(bindings(), (std::vector<HotkeyBinding>{{"mute", "KeyM", true}, {"ptt", "Mouse5"}}));
}

TEST_F(HotkeyCommands, HotkeysSetArgumentErrorsLeaveTheBindings) {
    ASSERT_TRUE(call("hotkeys_set", R"({"binds":[["keep","KeyK"]]})").ok());
    // Each malformed argument set makes the whole command fail with the deserializer's message,
    // prefixed by the argument and command names. After all of them, the binding stored before is
    // still the only one.
    const std::pair<const char*, const char*> cases[] = {
        {R"({})", "invalid args `binds` for command `hotkeys_set`: command hotkeys_set missing required key binds"},
        {R"({"binds":null})", "invalid args `binds` for command `hotkeys_set`: invalid type: null, expected a sequence"},
        {R"({"binds":{"action":"a","combo":"KeyA"}})",
         "invalid args `binds` for command `hotkeys_set`: invalid type: map, expected a sequence"},
        {R"({"binds":[["a","KeyA"],["b"]]})",
         "invalid args `binds` for command `hotkeys_set`: invalid length 1, expected struct BindIn with 2 elements"},
        {R"({"binds":[["a","KeyA","x"]]})",
         "invalid args `binds` for command `hotkeys_set`: invalid length 3, expected fewer elements in array"},
        {R"({"binds":[{"action":"a","combo":"KeyA","action":"b"}]})",
         "invalid args `binds` for command `hotkeys_set`: duplicate field `action`"},
        {R"({"binds":[{"action":"a"}]})", "invalid args `binds` for command `hotkeys_set`: missing field `combo`"},
        {R"({"binds":[["a",5]]})",
         "invalid args `binds` for command `hotkeys_set`: invalid type: integer `5`, expected a string"},
    };
    for (const auto& [args, text] : cases) {
        auto a = call("hotkeys_set", args);
        ASSERT_FALSE(a.ok()) << args;
        EXPECT_EQ(a.error(), text);
    }
    EXPECT_EQ(bindings(), (std::vector<HotkeyBinding>{{"keep", "KeyK"}}));
}

TEST_F(HotkeyCommands, PttSetKeyReplacesEverything) {
    ASSERT_TRUE(call("hotkeys_set", R"({"binds":[["mute","KeyM"],["ptt","KeyV"]]})").ok());
    // ptt_set_key replaces the whole list, not just the ptt entry, with one ptt binding parsed
    // from code; Alt+F13 sets only the third flag.
    ASSERT_TRUE(call("ptt_set_key", R"({"code":"Alt+F13"})").ok());
    EXPECT_EQ(bindings(), (std::vector<HotkeyBinding>{{"ptt", "F13", false, false, true}}));

    auto bad = call("ptt_set_key", R"({"code":null})");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "invalid args `code` for command `ptt_set_key`: invalid type: null, expected a string");
    bad = call("ptt_set_key", R"({})");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "invalid args `code` for command `ptt_set_key`: command ptt_set_key missing required key code");
    EXPECT_EQ(bindings().size(), 1u);

    ASSERT_TRUE(call("hotkeys_set", R"({"binds":[["mute","KeyM"],["ptt","KeyV"]]})").ok());
    // An empty code succeeds with a null answer and leaves no bindings at all, rather than storing
    // a binding on the empty key.
    auto a = call("ptt_set_key", R"({"code":""})");
    ASSERT_TRUE(a.ok());
    EXPECT_TRUE(a->is_null());
    EXPECT_TRUE(bindings().empty());
}

}  // namespace
}  // namespace quorl::hotkeys

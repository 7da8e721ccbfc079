/*
 * Tests the matching and dispatch of key events. match_key_event is driven step by step over a
 * fresh SharedHotkeyState per scenario, and set_bindings is checked for what it keeps and forgets.
 * run_hotkey_dispatch runs on its own thread over a real key-event channel with a FakeAppHandle,
 * so the emitted events, the foreground questions and the debug lines on standard error can be
 * compared. The last test checks the channel once its receiver is gone.
 */
#include "hotkeys/hotkey_dispatch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "platform/app_handle/fake_app_handle.h"

namespace quorl::hotkeys {
namespace {

// One key change, and the exact pending hotkeys match_key_event must return for it, in order.
struct Step {
    const char* key;
    bool pressed;
    std::vector<PendingHotkey> want;
};

struct Scenario {
    const char* what;
    std::vector<BindIn> binds;
    std::vector<Step> steps;
};

// Shorthands for a pending press and a pending release of an action.
const PendingHotkey Down(const char* a) { return {a, true}; }
const PendingHotkey Up(const char* a) { return {a, false}; }

TEST(MatchKeyEvent, FollowsTheModifierRules) {
    // The scenarios pin down these rules. A combo with modifiers needs exactly its modifier groups
    // held, no more and no fewer. A plain key is refused while any modifier is held, unless the
    // action is ptt. A modifier key used as the key is not counted against its own group. A held
    // key fires once, and a release fires for each active action whatever modifiers are held by
    // then. Every action on a key fires in list order, and several bindings of one action share
    // one active entry.
    const Scenario scenarios[] = {
        {"Ctrl+Shift+KeyM with exactly Control and Shift held",
         {{"mute", "Ctrl+Shift+KeyM"}},
         {{"ControlRight", true, {}}, {"ShiftLeft", true, {}}, {"KeyM", true, {Down("mute")}},
          {"KeyM", false, {Up("mute")}}}},
        {"Ctrl+Shift+KeyM refused with Alt also held",
         {{"mute", "Ctrl+Shift+KeyM"}},
         {{"ControlLeft", true, {}}, {"ShiftLeft", true, {}}, {"AltLeft", true, {}}, {"KeyM", true, {}},
          {"KeyM", false, {}}}},
        {"Ctrl+Shift+KeyM refused with Control alone",
         {{"mute", "Ctrl+Shift+KeyM"}},
         {{"ControlLeft", true, {}}, {"KeyM", true, {}}, {"KeyM", false, {}}}},
        {"a plain key of another action is refused while a modifier is held",
         {{"mute", "KeyM"}},
         {{"MetaLeft", true, {}}, {"KeyM", true, {}}, {"MetaLeft", false, {}}, {"KeyM", true, {Down("mute")}}}},
        {"plain push-to-talk fires whatever modifiers are held",
         {{"ptt", "KeyM"}},
         {{"ControlLeft", true, {}}, {"AltRight", true, {}}, {"KeyM", true, {Down("ptt")}},
          {"KeyM", false, {Up("ptt")}}}},
        {"Ctrl+KeyM push-to-talk follows the exact rule",
         {{"ptt", "Ctrl+KeyM"}},
         {{"ControlLeft", true, {}}, {"ShiftRight", true, {}}, {"KeyM", true, {}}, {"ShiftRight", false, {}},
          {"KeyM", false, {}}, {"KeyM", true, {Down("ptt")}}}},
        {"a modifier key's own group is not examined",
         {{"sel", "Ctrl+ShiftLeft"}},
         {{"ControlLeft", true, {}}, {"ShiftLeft", true, {Down("sel")}}, {"ShiftLeft", false, {Up("sel")}}}},
        {"ControlLeft alone fires with the right Control held, not with Shift held",
         {{"talk", "ControlLeft"}},
         {{"ControlRight", true, {}}, {"ControlLeft", true, {Down("talk")}}, {"ControlLeft", false, {Up("talk")}},
          {"ShiftLeft", true, {}}, {"ControlLeft", true, {}}}},
        {"holding gives one down; the release ends it even after the modifiers",
         {{"mute", "Alt+KeyM"}},
         {{"AltLeft", true, {}}, {"KeyM", true, {Down("mute")}}, {"KeyM", true, {}}, {"KeyM", true, {}},
          {"AltLeft", false, {}}, {"KeyM", false, {Up("mute")}}, {"KeyM", false, {}}}},
        {"two actions on one key fire both in list order",
         {{"a", "KeyQ"}, {"b", "KeyQ"}},
         {{"KeyQ", true, {Down("a"), Down("b")}}, {"KeyQ", false, {Up("a"), Up("b")}}}},
        {"two bindings of one action share one entry",
         {{"a", "KeyQ"}, {"a", "KeyW"}},
         {{"KeyQ", true, {Down("a")}}, {"KeyW", true, {}}, {"KeyQ", false, {Up("a")}}, {"KeyW", false, {}}}},
        {"the empty key and Ctrl+ never fire; invalid combos are dropped",
         {{"e", ""}, {"c", "Ctrl+"}, {"bad", "ctrl+KeyM"}, {"m", "Mouse4"}},
         {{"ControlLeft", true, {}}, {"ControlLeft", false, {}}, {"KeyM", true, {}},
          {"Mouse4", true, {Down("m")}}, {"Mouse4", false, {Up("m")}}}},
        {"key names compare byte for byte",
         {{"a", "keym"}},
         {{"KeyM", true, {}}}},
    };
    for (const auto& s : scenarios) {
        // A fresh state per scenario, so held modifiers and active actions never leak from one
        // scenario into the next.
        SharedHotkeyState shared;
        set_bindings(shared, s.binds);
        for (std::size_t i = 0; i < s.steps.size(); ++i) {
            const auto& st = s.steps[i];
            EXPECT_EQ(match_key_event(shared.state, {st.key, st.pressed}), st.want)
                << s.what << ", step " << i << " (" << st.key << (st.pressed ? " down" : " up") << ")";
        }
    }
}

TEST(SetBindings, ForgetsActiveActionsButKeepsHeldModifiers) {
    SharedHotkeyState shared;
    set_bindings(shared, {{"mute", "Ctrl+KeyM"}});
    auto& st = shared.state;
    // The ControlLeft press records the key as held and returns nothing; the KeyM press that
    // follows then fires mute.
    match_key_event(st, {"ControlLeft", true});
    EXPECT_EQ(match_key_event(st, {"KeyM", true}), std::vector{Down("mute")});

    // Replacing the list, even with an entry that is dropped as invalid, clears the active actions
    // but leaves the held set as it was.
    set_bindings(shared, {{"mute", "Ctrl+KeyM"}, {"bad", "Shift"}});
    ASSERT_EQ(st.bindings.size(), 1u);
    EXPECT_TRUE(st.active.empty());
    EXPECT_EQ(st.held, std::set<std::string>{"ControlLeft"});
    // The key that was down when the list changed comes up without an event.
    EXPECT_TRUE(match_key_event(st, {"KeyM", false}).empty());
    // Control is still known to be held.
    EXPECT_EQ(match_key_event(st, {"KeyM", true}), std::vector{Down("mute")});
}

// Runs the dispatch loop over `events` with the main window in front or not.
// `asked` counts the foreground questions.
std::vector<FakeAppHandle::Event> dispatch(const std::vector<BindIn>& binds, const std::vector<KeyEvent>& events,
                                           bool in_front, int* asked_out = nullptr) {
    SharedHotkeyState shared;
    set_bindings(shared, binds);
    FakeAppHandle app;
    auto [tx, rx] = key_event_channel();
    int asked = 0;
    // rx moves into the lambda, so the loop owns the receiving end. The foreground callback counts
    // its calls in asked, which is read only after join.
    std::thread t([&, rx = std::move(rx)]() mutable {
        run_hotkey_dispatch(std::move(rx), app, [&] { ++asked; return in_front; }, shared);
    });
    for (const auto& e : events) tx.send(e);
    { auto closing = std::move(tx); }  // the loop ends when the channel closes
    t.join();
    if (asked_out) *asked_out = asked;
    return app.events;
}

TEST(HotkeyDispatch, PushToTalkWithAnotherWindowInFront) {
    int asked = 0;
    // Each change of KeyV gives a ptt event with the press state as its payload, then one hotkey
    // event per action in binding order. The ShiftLeft changes in between give nothing.
    auto ev = dispatch({{"ptt", "KeyV"}, {"mute", "KeyV"}},
                       {{"KeyV", true}, {"ShiftLeft", true}, {"ShiftLeft", false}, {"KeyV", false}}, false, &asked);
    EXPECT_EQ(asked, 2);  // once per key event that fired, never for the others
    ASSERT_EQ(ev.size(), 6u);
    EXPECT_EQ(ev[0].name, "ptt");
    EXPECT_EQ(ev[0].payload, quorl::json(true));
    EXPECT_EQ(ev[1].name, "hotkey");
    EXPECT_EQ(ev[1].payload.dump(), R"({"action":"ptt","down":true,"focused":false})");
    EXPECT_EQ(ev[2].payload.dump(), R"({"action":"mute","down":true,"focused":false})");
    EXPECT_EQ(ev[3].name, "ptt");
    EXPECT_EQ(ev[3].payload, quorl::json(false));
    EXPECT_EQ(ev[4].payload.dump(), R"({"action":"ptt","down":false,"focused":false})");
    EXPECT_EQ(ev[5].payload.dump(), R"({"action":"mute","down":false,"focused":false})");
}

TEST(HotkeyDispatch, PushToTalkWithTheMainWindowInFrontGivesOnlyHotkey) {
    // With the main window in front, no separate ptt event is emitted, and focused is true in the
    // hotkey payloads.
    auto ev = dispatch({{"ptt", "Mouse5"}}, {{"Mouse5", true}, {"Mouse5", false}}, true);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].name, "hotkey");
    EXPECT_EQ(ev[0].payload.dump(), R"({"action":"ptt","down":true,"focused":true})");
    EXPECT_EQ(ev[1].payload.dump(), R"({"action":"ptt","down":false,"focused":true})");
}

TEST(HotkeyDispatch, DebugLineWhenTheVariableIsSetEvenEmpty) {
    ::setenv("QUORL_DESKTOP_DEBUG", "", 1);
    testing::internal::CaptureStderr();
    // With the variable set, even to an empty value, one line per fired hotkey goes to standard
    // error; the unbound KeyA writes nothing.
    dispatch({{"mute", "KeyM"}}, {{"KeyM", true}, {"KeyA", true}, {"KeyM", false}}, false);
    const std::string err = testing::internal::GetCapturedStderr();
    ::unsetenv("QUORL_DESKTOP_DEBUG");
    EXPECT_EQ(err, "hotkey: mute down=true focused=false\nhotkey: mute down=false focused=false\n");

    testing::internal::CaptureStderr();
    // With the variable unset, the same fired hotkey writes no line.
    dispatch({{"mute", "KeyM"}}, {{"KeyM", true}}, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    ::setenv("QUORL_DESKTOP_DEBUG", "\xff", 1);  // not valid Unicode: off
    testing::internal::CaptureStderr();
    dispatch({{"mute", "KeyM"}}, {{"KeyM", true}}, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ::unsetenv("QUORL_DESKTOP_DEBUG");
}

TEST(KeyEventChannel, EventsSentAfterTheReceiverIsGoneAreDropped) {
    auto [tx, rx] = key_event_channel();
    tx.send({"KeyA", true});
    // recv gives back exactly the event that was sent, before the receiver is dropped.
    EXPECT_EQ(rx.recv(), (KeyEvent{"KeyA", true}));
    { auto gone = std::move(rx); }
    tx.send({"KeyB", true});  // no effect, no block
}

}  // namespace
}  // namespace quorl::hotkeys

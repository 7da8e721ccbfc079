/*
 * Tests the raw-input side of the hotkeys. key_events_of is checked on keyboard and mouse records,
 * and start_hotkeys runs end to end inside death-test children, since the key-event callback cell
 * can be set only once per process. In each child a ForwardingSink hands the test's fake sink to
 * the raw-input thread. Pushed records then travel through the callback, the channel and the
 * dispatch thread, and the FakeAppHandle collects what reaches the page. A failed check inside a
 * child exits with code 1 and a line on stderr.
 */
#include "hotkeys/ptt_sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "hotkeys/start_hotkeys.h"
#include "platform/app_handle/fake_app_handle.h"
#include "platform/input/fake_raw_input.h"

namespace quorl::hotkeys {
namespace {

using input::RawKeyboard;
using input::RawMouse;

TEST(KeyEventsOf, NamesKeysWithTheirSide) {
    // Fields are the first code, the flags and the virtual key. Shift's side comes from the first
    // field (0x2A left, 0x36 right), and Control's and Alt's from the E0 flag. kKeyBreak marks a
    // release. Other keys are named from the virtual key, so 0x90 gives VK90, and Enter keeps its
    // name with E0.
    const std::pair<RawKeyboard, KeyEvent> cases[] = {
        {{0x2A, 0, 16}, {"ShiftLeft", true}},
        {{0x36, 0, 16}, {"ShiftRight", true}},
        {{0x36, input::kKeyBreak, 16}, {"ShiftRight", false}},
        {{0x1D, 0, 17}, {"ControlLeft", true}},
        {{0x1D, input::kKeyE0, 17}, {"ControlRight", true}},
        {{0x38, 0, 18}, {"AltLeft", true}},
        {{0x38, input::kKeyE0 | input::kKeyBreak, 18}, {"AltRight", false}},
        {{0x45, 0, 0x90}, {"VK90", true}},
        {{0x5D, input::kKeyE0, 0x5D}, {"VK5D", true}},
        {{0x1C, input::kKeyE0, 0x0D}, {"Enter", true}},
        {{0x64, 0, 0x7C}, {"F13", true}},
        {{0x32, 0, 'M'}, {"KeyM", true}},
    };
    for (const auto& [raw, want] : cases) {
        auto got = key_events_of(raw);
        ASSERT_EQ(got.size(), 1u) << want.name;
        EXPECT_EQ(got[0], want);
    }
    // A record whose virtual key is kUnknownKey yields no event at all.
    EXPECT_TRUE(key_events_of(RawKeyboard{0, 0, input::kUnknownKey}).empty());
}

TEST(KeyEventsOf, OnlyTheExtraMouseButtonsInFlagOrder) {
    // Only buttons 4 and 5 give events, with Mouse4 before Mouse5 in one record whatever their
    // press states; the left, right and middle buttons and the wheel give none.
    EXPECT_EQ(key_events_of(RawMouse{input::kButton4Down | input::kButton5Up}),
              (std::vector<KeyEvent>{{"Mouse4", true}, {"Mouse5", false}}));
    EXPECT_EQ(key_events_of(RawMouse{input::kButton5Down | input::kButton4Up}),
              (std::vector<KeyEvent>{{"Mouse4", false}, {"Mouse5", true}}));
    EXPECT_TRUE(key_events_of(RawMouse{input::kLeftDown | input::kRightUp | input::kMiddleDown | input::kWheel}).empty());
}

// The callback cell is set once per process: every test that starts the threads runs in a
// child process of its own.
class StartHotkeys : public testing::Test {
protected:
    // The threadsafe style re-executes the test binary for each child, so the child starts with an
    // empty callback cell and none of the parent's threads.
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Hands the test's fake sink to the raw-input thread, which owns what the opener returns.
class ForwardingSink final : public input::RawInputSink {
public:
    explicit ForwardingSink(input::FakeRawInputSink& fake) : fake_(fake) {}
    void run(const std::function<void(const input::RawInput&)>& deliver) override { fake_.run(deliver); }
    void stop() override { fake_.stop(); }

private:
    input::FakeRawInputSink& fake_;
};

// Polls every 10 ms for about five seconds, then checks once more, so a thread that never delivers
// fails the check rather than hanging the test.
bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

[[noreturn]] void child_fails(const char* why) {
    std::fprintf(stderr, "child check failed: %s\n", why);
    // _Exit ends the child at once with code 1, skipping destructors while the detached hotkey
    // threads still run; the extra stderr line also breaks the anchored pattern.
    std::_Exit(1);
}

TEST_F(StartHotkeys, KeysReachThePageAndASecondStartIsRefused) {
    EXPECT_EXIT(
        {
            static auto* app = new FakeAppHandle;
            static auto* sink = new input::FakeRawInputSink;
            set_bindings({{"ptt", "KeyM"}, {"back", "Ctrl+Mouse4"}});
            start_hotkeys(*app, [] { return false; }, [] {
                return Result<std::unique_ptr<input::RawInputSink>>(
                    std::unique_ptr<input::RawInputSink>(new ForwardingSink(*sink)));
            });
            sink->push(RawKeyboard{0x32, 0, 'M'});
            sink->push(RawKeyboard{0x32, input::kKeyBreak, 'M'});
            if (!wait_until([] { return app->events_named("hotkey").size() == 2; })) child_fails("first keys");

            bool second_opened = false;
            start_hotkeys(*app, [] { return true; }, [&] {
                second_opened = true;
                return Result<std::unique_ptr<input::RawInputSink>>(fail("never"));
            });
            // The first pair keeps working.
            sink->push(RawKeyboard{0x1D, input::kKeyE0, 17});
            sink->push(RawMouse{input::kButton4Down});
            sink->push(RawMouse{input::kButton4Up});
            sink->push(RawKeyboard{0x1D, input::kKeyE0 | input::kKeyBreak, 17});
            if (!wait_until([] { return app->events_named("hotkey").size() == 4; })) child_fails("later keys");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (second_opened) child_fails("the second start opened a sink");
            auto hot = app->events_named("hotkey");
            if (hot[0].payload.dump() != R"({"action":"ptt","down":true,"focused":false})") child_fails("ptt down");
            if (hot[2].payload.dump() != R"({"action":"back","down":true,"focused":false})") child_fails("back down");
            if (hot[3].payload.dump() != R"({"action":"back","down":false,"focused":false})") child_fails("back up");
            if (app->events_named("ptt").size() != 2) child_fails("ptt events");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^глобальные горячие клавиши недоступны: уже запущено\n$");
}

TEST_F(StartHotkeys, AFailedOpenIsReportedOnceAndTheDispatchThreadWaits) {
    EXPECT_EXIT(
        {
            static auto* app = new FakeAppHandle;
            start_hotkeys(*app, [] { return false; }, [] {
                // The opener's error text becomes the tail of the one failure line on stderr.
                return Result<std::unique_ptr<input::RawInputSink>>(
                    fail("XInput2 недоступен: у X-сервера нет расширения XInputExtension"));
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // The callback stays in the cell, so the channel stays open and nothing was sent.
            if (!key_event_callback()) child_fails("cell empty");
            if (!app->events.empty()) child_fails("events");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0),
        "^глобальные горячие клавиши недоступны: XInput2 недоступен: у X-сервера нет расширения XInputExtension\n$");
}

}  // namespace
}  // namespace quorl::hotkeys

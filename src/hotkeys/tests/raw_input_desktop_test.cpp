// The raw-input thread on a real X server: keys pressed and buttons clicked with xdotool while
// a window of another program has the focus reach the sink, get their names, and fire the
// bindings through the hotkey threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "desktop_helpers.h"
#include "hotkeys/ptt_sink.h"
#include "hotkeys/start_hotkeys.h"
#include "platform/app_handle/fake_app_handle.h"

namespace quorl::hotkeys {
namespace {

using namespace testing_desktop;
using namespace std::chrono_literals;

// The key that ends every case: whatever came before it belongs to the case.
constexpr const char* kSentinelKey = "Pause";

class RawInputOnTheDesktop : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-desktop";
        other_ = open_focused_window(other_child_, "quorl-other-program");
    }
    static void TearDownTestSuite() {
        delete other_child_;
        other_child_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(other_, 0u) << "no window of another program";
        ASSERT_EQ(active_window(), other_) << "the other program's window must have the focus";
    }
    void TearDown() override { EXPECT_EQ(active_window(), other_) << "the focus moved during the test"; }

    static inline Child* other_child_ = nullptr;
    static inline unsigned long other_ = 0;
};

// Collects the names of what the sink delivers, as "Name+" (down) and "Name-" (up).
class Names {
public:
    void add(const input::RawInput& raw) {
        std::lock_guard lock(mu_);
        for (const auto& e : key_events_of(raw)) names_.push_back(e.name + (e.pressed ? "+" : "-"));
        cv_.notify_all();
    }
    // Waits for the sentinel's release and gives what came before its press.
    std::vector<std::string> take_until_sentinel() {
        std::unique_lock lock(mu_);
        const std::string down = std::string(kSentinelKey) + "+", up = std::string(kSentinelKey) + "-";
        cv_.wait_for(lock, 5s, [&] { return !names_.empty() && names_.back() == up; });
        std::vector<std::string> out;
        for (const auto& n : names_) {
            if (n == down) break;
            out.push_back(n);
        }
        names_.clear();
        return out;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> names_;
};

struct Case {
    std::string xdotool;  // arguments of one xdotool call
    std::vector<std::string> want;
};

TEST_F(RawInputOnTheDesktop, KeysAndButtonsGetTheirNames) {
    Names names;
    std::promise<std::string> opened;
    std::atomic<input::RawInputSink*> sink{nullptr};
    std::thread raw_thread([&] {
        auto s = input::open_raw_input_sink();
        if (!s) {
            opened.set_value(s.error());
            return;
        }
        sink = s->get();
        opened.set_value("");
        (*s)->run([&](const input::RawInput& r) { names.add(r); });
    });
    const std::string open_error = opened.get_future().get();
    ASSERT_EQ(open_error, "");

    const Case cases[] = {
        {"key a", {"KeyA+", "KeyA-"}},
        // Modifier keys by key code (the test desktop's evdev keymap): xdotool adds a modifier's
        // own modifier keys when asked for it by name.
        {"keydown 37 keydown 50 key m keyup 50 keyup 37",
         {"ControlLeft+", "ShiftLeft+", "KeyM+", "KeyM-", "ShiftLeft-", "ControlLeft-"}},
        {"key 50 62", {"ShiftLeft+", "ShiftLeft-", "ShiftRight+", "ShiftRight-"}},
        {"key 37 105", {"ControlLeft+", "ControlLeft-", "ControlRight+", "ControlRight-"}},
        {"key 64 108", {"AltLeft+", "AltLeft-", "AltRight+", "AltRight-"}},
        {"key 133 134", {"MetaLeft+", "MetaLeft-", "MetaRight+", "MetaRight-"}},
        {"key 1 0", {"Digit1+", "Digit1-", "Digit0+", "Digit0-"}},
        {"key F1 F12", {"F1+", "F1-", "F12+", "F12-"}},
        {"key 191 202", {"F13+", "F13-", "F24+", "F24-"}},  // the F13 and F24 keys by key code
        {"key KP_Home KP_Insert KP_Delete KP_Add KP_Divide",
         {"Numpad7+", "Numpad7-", "Numpad0+", "Numpad0-", "NumpadDecimal+", "NumpadDecimal-", "NumpadAdd+",
          "NumpadAdd-", "NumpadDivide+", "NumpadDivide-"}},
        {"key KP_Enter Return", {"Enter+", "Enter-", "Enter+", "Enter-"}},
        {"key 77 77", {"VK90+", "VK90-", "VK90+", "VK90-"}},
        {"key Menu", {"VK5D+", "VK5D-"}},
        {"key Home Prior Next End Left Up Right Down Insert Delete",
         {"Home+", "Home-", "PageUp+", "PageUp-", "PageDown+", "PageDown-", "End+", "End-", "ArrowLeft+",
          "ArrowLeft-", "ArrowUp+", "ArrowUp-", "ArrowRight+", "ArrowRight-", "ArrowDown+", "ArrowDown-",
          "Insert+", "Insert-", "Delete+", "Delete-"}},
        {"key semicolon equal comma minus period slash grave bracketleft backslash bracketright apostrophe",
         {"Semicolon+", "Semicolon-", "Equal+", "Equal-", "Comma+", "Comma-", "Minus+", "Minus-", "Period+",
          "Period-", "Slash+", "Slash-", "Backquote+", "Backquote-", "BracketLeft+", "BracketLeft-",
          "Backslash+", "Backslash-", "BracketRight+", "BracketRight-", "Quote+", "Quote-"}},
        {"key space Tab BackSpace Escape", {"Space+", "Space-", "Tab+", "Tab-", "Backspace+", "Backspace-",
                                           "Escape+", "Escape-"}},
        {"click 8", {"Mouse4+", "Mouse4-"}},
        {"click 9", {"Mouse5+", "Mouse5-"}},
        {"mousedown 9 mousedown 8 mouseup 9 mouseup 8", {"Mouse5+", "Mouse4+", "Mouse5-", "Mouse4-"}},
        {"click 2 click 4", {}},  // other buttons and the wheel have no names
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(run_command("xdotool " + c.xdotool).ok) << c.xdotool;
        ASSERT_TRUE(run_command(std::string("xdotool key ") + kSentinelKey).ok);
        EXPECT_EQ(names.take_until_sentinel(), c.want) << "xdotool " << c.xdotool;
    }

    // A keymap changed while the sink runs is followed (the A key made a B key, then back).
    ASSERT_TRUE(run_command("xmodmap -e 'keycode 38 = b B'").ok);
    ASSERT_TRUE(run_command(std::string("xdotool key 38 ") + kSentinelKey).ok);
    EXPECT_EQ(names.take_until_sentinel(), (std::vector<std::string>{"KeyB+", "KeyB-"}));
    ASSERT_TRUE(run_command("xmodmap -e 'keycode 38 = a A'").ok);
    ASSERT_TRUE(run_command(std::string("xdotool key 38 ") + kSentinelKey).ok);
    EXPECT_EQ(names.take_until_sentinel(), (std::vector<std::string>{"KeyA+", "KeyA-"}));

    sink.load()->stop();
    raw_thread.join();
}

// Keeps what the page got, in order, as "ptt:true" and "hotkey:{json}".
class PageEvents final : public FakeAppHandle {
public:
    void emit(std::string_view event, const json& payload) override {
        std::lock_guard lock(mu_);
        seen_.push_back(std::string(event) + ":" + payload.dump());
    }
    std::vector<std::string> since(std::size_t from) {
        std::lock_guard lock(mu_);
        return from < seen_.size() ? std::vector<std::string>(seen_.begin() + from, seen_.end())
                                   : std::vector<std::string>{};
    }
    std::size_t size() {
        std::lock_guard lock(mu_);
        return seen_.size();
    }

private:
    std::mutex mu_;
    std::vector<std::string> seen_;
};

TEST_F(RawInputOnTheDesktop, BindingsFireThroughTheHotkeyThreads) {
    static auto* app = new PageEvents;
    static std::atomic<bool> main_in_front{false};
    set_bindings({{"probe", kSentinelKey},
                  {"mute", "Ctrl+Shift+KeyM"},
                  {"ptt", "ControlRight"},
                  {"right", "ShiftRight"},
                  {"left", "ShiftLeft"},
                  {"back", "Mouse4"},
                  {"forward", "Alt+Mouse5"}});
    start_hotkeys(*app, [] { return main_in_front.load(); });

    auto count = [&] { return app->size(); };
    // The sink opens on its own thread: press the probe key until it is heard.
    bool heard = false;
    for (int i = 0; i < 50 && !heard; ++i) {
        ASSERT_TRUE(run_command(std::string("xdotool key ") + kSentinelKey).ok);
        for (int w = 0; w < 20 && !heard; ++w) {
            std::this_thread::sleep_for(10ms);
            heard = count() >= 2;
        }
    }
    ASSERT_TRUE(heard) << "the raw-input thread never delivered a key";

    auto expect_after = [&](const std::string& xdotool, const std::vector<std::string>& want) {
        const std::size_t from = app->size();
        ASSERT_TRUE(run_command("xdotool " + xdotool).ok) << xdotool;
        ASSERT_TRUE(run_command(std::string("xdotool key ") + kSentinelKey).ok);
        // Wait for the probe's release, then compare what came before its press.
        for (int w = 0; w < 500; ++w) {
            auto got = app->since(from);
            if (!got.empty() && got.back() == R"(hotkey:{"action":"probe","down":false,"focused":)" +
                                                  std::string(main_in_front ? "true" : "false") + "}")
                break;
            std::this_thread::sleep_for(10ms);
        }
        auto got = app->since(from);
        ASSERT_GE(got.size(), 2u) << xdotool;
        got.resize(got.size() - 2);  // the probe's press and release
        EXPECT_EQ(got, want) << "xdotool " << xdotool;
    };

    // xdotool releases the modifiers before the key here: the release still ends the action.
    expect_after("key ctrl+shift+m", {R"(hotkey:{"action":"mute","down":true,"focused":false})",
                                      R"(hotkey:{"action":"mute","down":false,"focused":false})"});
    expect_after("key ctrl+alt+shift+m", {});
    expect_after("key 105", {"ptt:true", R"(hotkey:{"action":"ptt","down":true,"focused":false})", "ptt:false",
                                   R"(hotkey:{"action":"ptt","down":false,"focused":false})"});
    expect_after("key 62 50", {R"(hotkey:{"action":"right","down":true,"focused":false})",
                                         R"(hotkey:{"action":"right","down":false,"focused":false})",
                                         R"(hotkey:{"action":"left","down":true,"focused":false})",
                                         R"(hotkey:{"action":"left","down":false,"focused":false})"});
    expect_after("click 8", {R"(hotkey:{"action":"back","down":true,"focused":false})",
                             R"(hotkey:{"action":"back","down":false,"focused":false})"});
    expect_after("click 9", {});
    expect_after("keydown 64 click 9 keyup 64", {R"(hotkey:{"action":"forward","down":true,"focused":false})",
                                                       R"(hotkey:{"action":"forward","down":false,"focused":false})"});
    // With the main window in front, push-to-talk gives only the hotkey event.
    main_in_front = true;
    expect_after("key 105", {R"(hotkey:{"action":"ptt","down":true,"focused":true})",
                                   R"(hotkey:{"action":"ptt","down":false,"focused":true})"});
}

}  // namespace
}  // namespace quorl::hotkeys

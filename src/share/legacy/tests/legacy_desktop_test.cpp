// The polling back ends on the real test desktop (scripts/with-desktop): the monitor lookup, the
// cursor drawn into still pictures, a window minimised, restored and closed, and a screen whose
// configuration changes under a running capture.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop_fixture.h"
#include "share/legacy/backends.h"
#include "share/legacy/tests/recorded_lines.h"
#include "platform/app_handle/fake_app_handle.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/legacy_capture.h"
#include "share/session/screen_ended.h"

namespace quorl::legacy {
namespace {

using namespace std::chrono_literals;
using desktop::CaptureSource;
using desktop::FrameSlot;
namespace testing = desktop::testing;

// Waits (at most 5 s) until the slot holds a frame newer than `seq`; answers the new seq (or the
// old one when none came).
std::uint64_t wait_frame_after(FrameSlot& slot, std::uint64_t seq) {
    std::unique_lock l(slot.mu);
    slot.cv.wait_for(l, 5s, [&] { return slot.seq > seq; });
    return slot.seq;
}

std::uint64_t seq_of(FrameSlot& slot) {
    std::lock_guard l(slot.mu);
    return slot.seq;
}

std::uint32_t rgb_at(FrameSlot& slot, std::uint32_t x, std::uint32_t y) {
    std::lock_guard l(slot.mu);
    const std::uint8_t* p = slot.bgra.data() + (std::size_t{y} * slot.width + x) * 4;
    return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// A RandR monitor of our own for one test.
class TestMonitor {
public:
    TestMonitor(std::string name, const std::string& geometry) : name_(std::move(name)) {
        ok_ = testing::run_tool({"xrandr", "--setmonitor", name_, geometry, "none"}) == 0;
    }
    ~TestMonitor() { testing::run_tool({"xrandr", "--delmonitor", name_}); }
    bool ok() const { return ok_; }
    desktop::Handle id() const { return testing::atom_of(name_); }

private:
    std::string name_;
    bool ok_ = false;
};

struct Share {
    RecordedLines log;
    FakeAppHandle app;
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    std::shared_ptr<FrameSlot> slot = std::make_shared<FrameSlot>();
    std::unique_ptr<desktop::CaptureBackend> backend;

    LegacyEnv env() {
        LegacyEnv e = default_legacy_env();
        e.log = log.sink();
        return e;
    }
    // Opens the source and starts recording it at 30 fps; the source's end ends the share as
    // the capture thread wires it.
    Result<desktop::Size> start(CaptureSource source) {
        backend = source.kind == CaptureSource::Kind::monitor ? make_monitor_backend(env()) : make_window_backend(env());
        auto size = backend->open(source);
        if (!size) return size;
        desktop::CaptureTarget target;
        target.slot = slot;
        target.fps = 30;
        target.item_closed = [this] {
            stop = true;
            share::emit_screen_ended(app, ended);
        };
        if (auto started = backend->start(std::move(target)); !started) return fail(started.error());
        return size;
    }
    bool wait_ended() {
        for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(10ms))
            if (stop) return true;
        return false;
    }
};

void move_pointer(int x, int y) {
    ASSERT_EQ(testing::run_tool({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)}), 0);
}

// Every opaque pixel of the cursor as the display has it now that falls inside the frame is in
// it, where the cursor is; the frame's top-left pixel lies at `origin`. There must be some.
void expect_cursor_drawn(FrameSlot& slot, desktop::Point origin) {
    auto poller = desktop::open_screen_poller();
    ASSERT_TRUE(poller);
    auto cursor = (*poller)->cursor();
    ASSERT_TRUE(cursor && cursor->shown());
    std::int64_t width = 0, height = 0;
    {
        std::lock_guard l(slot.mu);
        width = slot.width;
        height = slot.height;
    }
    int checked = 0;
    for (std::uint32_t y = 0; y < cursor->height; ++y) {
        for (std::uint32_t x = 0; x < cursor->width; ++x) {
            const std::uint32_t p = cursor->argb[y * cursor->width + x];
            const std::int64_t fx = std::int64_t{cursor->pointer.x} - cursor->hot_x + x - origin.x;
            const std::int64_t fy = std::int64_t{cursor->pointer.y} - cursor->hot_y + y - origin.y;
            if (p >> 24 != 0xff || fx < 0 || fy < 0 || fx >= width || fy >= height) continue;
            ASSERT_EQ(rgb_at(slot, static_cast<std::uint32_t>(fx), static_cast<std::uint32_t>(fy)), p & 0xffffff)
                << "cursor pixel " << x << "," << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(LegacyDesktop, MonitorLookupByNameAtom) {
    Share s;
    auto unknown = make_monitor_backend(s.env())->open({CaptureSource::Kind::monitor, testing::atom_of("QNOSUCH")});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "экран: 0x00000000");
    EXPECT_EQ(make_monitor_backend(s.env())->open({CaptureSource::Kind::monitor, 0}).error(), "экран: 0x00000000");

    TestMonitor odd("QODD", "641/100x481/100+10+10");
    ASSERT_TRUE(odd.ok());
    auto size = make_monitor_backend(s.env())->open({CaptureSource::Kind::monitor, odd.id()});
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(*size, (desktop::Size{640, 480}));

    auto window = make_window_backend(s.env())->open({CaptureSource::Kind::window, 0x7ffffff0});
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error(), "Источник не найден (окно закрыто?)");
}

TEST(LegacyDesktop, PointerMovementAloneDeliversFramesWithTheCursorRedrawn) {
    testing::ColourPatch patch(200, 200, 400, 300, 0x2040c0);
    ASSERT_TRUE(patch.ok());
    TestMonitor monitor("QPATCH", "400/100x300/75+200+200");
    ASSERT_TRUE(monitor.ok());
    move_pointer(300, 300);
    Share s;
    auto size = s.start({CaptureSource::Kind::monitor, monitor.id()});
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(*size, (desktop::Size{400, 300}));
    std::uint64_t seq = wait_frame_after(*s.slot, 0);
    ASSERT_GE(seq, 1u);
    expect_cursor_drawn(*s.slot, {200, 200});

    // A still picture is not delivered again ...
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(seq_of(*s.slot), seq);

    // ... but moving the pointer alone is, with the cursor at its new place and gone from the old.
    move_pointer(450, 400);
    seq = wait_frame_after(*s.slot, seq);
    std::this_thread::sleep_for(100ms);  // the last of the movement's frames
    expect_cursor_drawn(*s.slot, {200, 200});
    EXPECT_EQ(rgb_at(*s.slot, 100, 100), 0x2040c0u);
    EXPECT_EQ(rgb_at(*s.slot, 110, 110), 0x2040c0u);

    // With the pointer 2 px left of the monitor (its region would start 10 px left of it) the
    // cursor is drawn from the monitor's first column.
    move_pointer(198, 350);
    wait_frame_after(*s.slot, seq);
    std::this_thread::sleep_for(100ms);
    expect_cursor_drawn(*s.slot, {200, 200});
    s.backend->stop();
    EXPECT_TRUE(s.log.lines.empty());
}

TEST(LegacyDesktop, AMonitorSmallerThanTheCursorRegion) {
    TestMonitor tiny("QTINY", "40/10x30/8+700+700");
    ASSERT_TRUE(tiny.ok());
    move_pointer(710, 710);
    Share s;
    auto size = s.start({CaptureSource::Kind::monitor, tiny.id()});
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(*size, (desktop::Size{40, 30}));
    std::uint64_t seq = wait_frame_after(*s.slot, 0);
    ASSERT_GE(seq, 1u);
    move_pointer(739, 729);
    EXPECT_GT(wait_frame_after(*s.slot, seq), seq);
    s.backend->stop();
}

TEST(LegacyDesktop, MinimisingFreezesRestoringResumesClosingEndsTheShare) {
    auto window = testing::TestWindow::start({"--title", "Legacy print", "--color", "c03020", "--client", "240x160"});
    ASSERT_TRUE(window);
    const std::string id = std::to_string(window->id());
    move_pointer(1900, 1060);  // out of the window's way
    Share s;
    auto size = s.start({CaptureSource::Kind::window, window->id()});
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(*size, (desktop::Size{240, 160}));
    std::uint64_t seq = wait_frame_after(*s.slot, 0);
    ASSERT_GE(seq, 1u);
    EXPECT_EQ(rgb_at(*s.slot, 120, 80), 0xc03020u);

    // The cursor over the window is drawn where it is.
    auto printer = desktop::open_window_printer();
    ASSERT_TRUE(printer);
    const auto origin = (*printer)->client_origin(window->id());
    ASSERT_TRUE(origin);
    move_pointer(origin->x + 30, origin->y + 30);
    // The second frame from now was taken after the move in full.
    seq = seq_of(*s.slot);
    ASSERT_GT(wait_frame_after(*s.slot, wait_frame_after(*s.slot, seq)), seq + 1);
    expect_cursor_drawn(*s.slot, *origin);

    auto desktop = desktop::open_desktop();
    ASSERT_TRUE(desktop);
    ASSERT_EQ(testing::run_tool({"xdotool", "windowminimize", id}), 0);
    for (int i = 0; i < 200 && !(*desktop)->is_minimised(window->id()); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE((*desktop)->is_minimised(window->id()));
    std::this_thread::sleep_for(100ms);  // a tick that had begun before
    seq = seq_of(*s.slot);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(seq_of(*s.slot), seq) << "frames while minimised";

    ASSERT_EQ(testing::run_tool({"wmctrl", "-i", "-a", id}), 0);
    EXPECT_GT(wait_frame_after(*s.slot, seq), seq) << "no frames after restoring";
    EXPECT_EQ(rgb_at(*s.slot, 120, 80), 0xc03020u);
    EXPECT_FALSE(s.stop);

    window.reset();  // the program ends, its window goes
    ASSERT_TRUE(s.wait_ended());
    s.backend->stop();
    EXPECT_EQ(s.app.events_named("screen_ended").size(), 1u);
    EXPECT_TRUE(s.log.lines.empty());
}

TEST(LegacyDesktop, AGrabThatFailsAfterTheScreenIsResizedReconnects) {
    TestMonitor monitor("QLEG", "800/200x600/150+1000+0");
    ASSERT_TRUE(monitor.ok());
    struct RestoreScreen {
        ~RestoreScreen() {
            testing::run_tool({"xrandr", "--fb", "1920x1080", "--output", "screen", "--mode", "1920x1080", "--pos", "0x0"});
        }
    } restore;
    Share s;
    ASSERT_TRUE(s.start({CaptureSource::Kind::monitor, monitor.id()}));
    std::uint64_t seq = wait_frame_after(*s.slot, 0);
    ASSERT_GE(seq, 1u);

    // The screen shrinks under the monitor: the next grab fails, and the monitor, which no longer
    // lies on the screen, cannot be opened again until the screen is back.
    ASSERT_EQ(testing::run_tool({"xrandr", "--output", "screen", "--off", "--fb", "1280x720"}), 0);
    EXPECT_TRUE(s.log.wait_for("дублирование экрана: ", " — переподключение"));
    EXPECT_TRUE(s.log.wait_for("дублирование экрана недоступно: "));
    seq = seq_of(*s.slot);
    ASSERT_EQ(testing::run_tool({"xrandr", "--fb", "1920x1080", "--output", "screen", "--mode", "1920x1080", "--pos", "0x0"}), 0);
    EXPECT_GT(wait_frame_after(*s.slot, seq), seq) << "no frames after the screen came back";
    EXPECT_FALSE(s.stop);
    s.backend->stop();
}

TEST(LegacyDesktop, ARemovedMonitorEndsTheShare) {
    TestMonitor monitor("QGONE", "400/100x300/75+0+0");
    ASSERT_TRUE(monitor.ok());
    Share s;
    ASSERT_TRUE(s.start({CaptureSource::Kind::monitor, monitor.id()}));
    ASSERT_GE(wait_frame_after(*s.slot, 0), 1u);
    ASSERT_EQ(testing::run_tool({"xrandr", "--delmonitor", "QGONE"}), 0);
    ASSERT_TRUE(s.wait_ended());
    s.backend->stop();
    EXPECT_EQ(s.app.events_named("screen_ended").size(), 1u);
}

}  // namespace
}  // namespace quorl::legacy

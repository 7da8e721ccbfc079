// The polling back ends' threads on scripted desktops and a clock the test moves: the threads run
// on the test's own thread and are stopped from the scripted reads.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "share/legacy/duplication_thread.h"
#include "share/legacy/tests/recorded_lines.h"
#include "share/legacy/window_thread.h"
#include "platform/desktop/fake_capture.h"
#include "platform/desktop/fake_legacy_capture.h"

namespace quorl::legacy {
namespace {

using namespace std::chrono_literals;
using desktop::FakePrintedWindow;
using desktop::FakeScreen;
using desktop::ManualCaptureClock;

std::uint32_t rgb_at(desktop::FrameSlot& slot, std::uint32_t x, std::uint32_t y) {
    std::lock_guard l(slot.mu);
    const std::uint8_t* p = slot.bgra.data() + (std::size_t{y} * slot.width + x) * 4;
    return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

struct MonitorRun {
    std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
    std::shared_ptr<ManualCaptureClock> clock = std::make_shared<ManualCaptureClock>();
    std::shared_ptr<StopSignal> stop = std::make_shared<StopSignal>();
    std::shared_ptr<desktop::FrameSlot> slot = std::make_shared<desktop::FrameSlot>();
    RecordedLines log;
    int gone = 0;

    // Runs the thread to its end; `on_grab` gets the number of the grab about to happen (1, 2, ...)
    // with the screen's lock held.
    void run(std::function<void(int)> on_grab) {
        screen->on_grab = [this, on_grab] {
            std::lock_guard l(screen->mu);
            on_grab(screen->grabs + 1);
        };
        DuplicationContext ctx;
        ctx.poller = std::make_unique<desktop::FakeScreenPoller>(screen);
        ctx.monitor = 42;
        ctx.legacy_stop = stop;
        ctx.slot = slot;
        ctx.clock = clock;
        ctx.fps = 30;
        ctx.monitor_gone = [this] { ++gone; };
        ctx.log = log.sink();
        duplication_capture_thread(std::move(ctx));
    }
};

TEST(DuplicationThread, AnUnavailableMonitorIsRetriedEvery300MsAndLoggedAtMostEvery5s) {
    MonitorRun r;
    r.screen->open_result = fail("the monitor does not lie on the screen");
    r.clock->after(11s, [&] { r.stop->set(); });
    r.run([](int) {});
    // Tries at 0, 0.3, ... 10.8 s; logged at 0, 5.1 and 10.2 s.
    EXPECT_EQ(r.screen->opens, 37);
    EXPECT_EQ(r.log.count_of("дублирование экрана недоступно: the monitor does not lie on the screen"), 3);
    EXPECT_EQ(r.log.lines.size(), 3u);
    EXPECT_EQ(r.screen->grabs, 0);
    EXPECT_EQ(r.slot->seq, 0u);
}

TEST(DuplicationThread, AFailedGrabReopensAtOnceAndFramesComeAgain) {
    MonitorRun r;
    const auto start = r.clock->now();
    r.run([&](int grab) {
        if (grab == 3) r.screen->failing_grabs = 1;
        if (grab == 4) r.screen->colour = 0x20c040;  // a new picture once it is open again
        if (grab == 7) r.stop->set();
    });
    ASSERT_EQ(r.log.lines.size(), 1u);
    EXPECT_EQ(r.log.lines[0], "дублирование экрана: BadMatch (0x00000008) — переподключение");
    EXPECT_EQ(r.screen->lookups, 2);
    EXPECT_EQ(r.screen->opens, 2);
    // Grab 1 delivers; 2 is the same picture; 3 fails; 4 is the first after opening again.
    EXPECT_EQ(r.slot->seq, 2u);
    EXPECT_EQ(rgb_at(*r.slot, 5, 5), 0x20c040u);
    // Opened again at once: grabs 3 and 4 share a tick, so the 7th grab comes 5 intervals
    // (1/30 s - 1 ms each) after the first.
    EXPECT_EQ(r.clock->now() - start, 5 * duplication_interval(30));
    EXPECT_EQ(r.gone, 0);
}

TEST(DuplicationThread, AStillPictureIsDeliveredOnceAndPointerMovementAloneDeliversAgain) {
    MonitorRun r;
    r.screen->cursor = desktop::solid_cursor({10, 10}, {4, 4}, 0xff0000);
    r.run([&](int grab) {
        if (grab == 5) r.screen->cursor->pointer = {30, 20};
        if (grab == 9) r.stop->set();
    });
    EXPECT_EQ(r.slot->seq, 2u);
    EXPECT_EQ(rgb_at(*r.slot, 31, 21), 0xff0000u);  // drawn at its new place
    EXPECT_EQ(rgb_at(*r.slot, 11, 11), 0x336699u);  // and gone from the old one
    EXPECT_TRUE(r.log.lines.empty());
}

TEST(DuplicationThread, AMonitorThatNoLongerExistsEndsTheShareOnce) {
    MonitorRun r;
    r.run([&](int grab) {
        if (grab == 2) {
            r.screen->failing_grabs = 1;
            r.screen->area = std::optional<desktop::Rect>();
        }
    });
    EXPECT_EQ(r.gone, 1);
    EXPECT_EQ(r.slot->seq, 1u);
}

TEST(WindowThread, ASlowWindowIsNotedOnceAndThenCapturedAsFastAsItPrints) {
    auto window = std::make_shared<FakePrintedWindow>();
    auto clock = std::make_shared<ManualCaptureClock>();
    auto stop = std::make_shared<StopSignal>();
    auto slot = std::make_shared<desktop::FrameSlot>();
    RecordedLines log;
    window->on_print = [&] {
        clock->advance(50ms);
        std::lock_guard l(window->mu);
        if (window->prints == 10) stop->set();
    };
    WindowCaptureContext ctx;
    ctx.printer = std::make_unique<desktop::FakeWindowPrinter>(window);
    ctx.window = 7;
    ctx.legacy_stop = stop;
    ctx.slot = slot;
    ctx.clock = clock;
    ctx.fps = 30;
    ctx.window_gone = [] { FAIL() << "the window is there"; };
    ctx.log = log.sink();
    const auto start = clock->now();
    window_capture_thread(std::move(ctx));

    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "окно рисуется медленно: 50.0 мс на кадр");
    EXPECT_EQ(slot->seq, 10u);
    // One interval before the first tick, then no waiting between prints.
    EXPECT_EQ(clock->now() - start, std::chrono::duration_cast<desktop::CaptureClock::duration>(
                                        std::chrono::duration<double>(1.0 / 30)) + 10 * 50ms);
}

}  // namespace
}  // namespace quorl::legacy

#include <gtest/gtest.h>

#include "platform/desktop/capture/frame_pacer.h"

namespace quorl::desktop {
namespace {

using namespace std::chrono_literals;
using time_point = FramePacer::time_point;

const time_point t0 = time_point{} + 1h;

TEST(FramePacer, TheIntervalIsOneFrameOfTheStream) {
    struct Case {
        std::uint32_t fps;
        FramePacer::duration interval;
    };
    for (const Case c : {Case{30, 33333333ns}, Case{60, 16666666ns}, Case{5, 200ms}, Case{1, 1s}, Case{0, 1s}})
        EXPECT_EQ(FramePacer::for_fps(c.fps).interval(), c.interval) << c.fps;
}

TEST(FramePacer, OneFramePerIntervalHoweverManyChanges) {
    FramePacer p(33ms);
    EXPECT_FALSE(p.plan(t0).pixels);
    EXPECT_FALSE(p.plan(t0).wait) << "nothing pending: wait for an event";

    p.pixels_changed();
    auto plan = p.plan(t0);
    EXPECT_TRUE(plan.pixels);  // the first frame at once
    EXPECT_FALSE(plan.cursor);
    p.done(t0, true);

    // A burst of damage and motion within the interval: one frame, at its end.
    for (int i = 0; i < 50; ++i) {
        p.pixels_changed();
        p.cursor_changed();
    }
    plan = p.plan(t0 + 10ms);
    EXPECT_FALSE(plan.pixels || plan.cursor);
    ASSERT_TRUE(plan.wait);
    EXPECT_EQ(*plan.wait, 23ms);
    plan = p.plan(t0 + 33ms);
    EXPECT_TRUE(plan.pixels && plan.cursor);
    p.done(t0 + 33ms, true);
    EXPECT_FALSE(p.plan(t0 + 100ms).pixels || p.plan(t0 + 100ms).cursor);

    // Work that wrote nothing (damage elsewhere, a hidden window) does not start an interval.
    p.cursor_changed();
    p.done(t0 + 100ms, false);
    p.pixels_changed();
    EXPECT_TRUE(p.plan(t0 + 101ms).pixels);
}

TEST(FramePacer, AHoldDelaysThePixelsUntilReleasedOrOver) {
    FramePacer p(10ms);
    p.pixels_changed();
    p.cursor_changed();
    p.hold(t0, t0 + 200ms);
    p.hold(t0 + 50ms, t0 + 250ms);  // a running hold keeps its end
    auto plan = p.plan(t0 + 100ms);
    EXPECT_FALSE(plan.pixels || plan.cursor);
    ASSERT_TRUE(plan.wait);
    EXPECT_EQ(*plan.wait, 100ms);
    EXPECT_TRUE(p.plan(t0 + 200ms).pixels);  // a program that does not repaint in time

    p.release();
    EXPECT_TRUE(p.plan(t0 + 100ms).pixels);
    p.done(t0 + 100ms, true);

    // A hold that has ended (or whose pixels were read) does not stop the next one.
    p.hold(t0 + 300ms, t0 + 500ms);
    p.pixels_changed();
    EXPECT_FALSE(p.plan(t0 + 400ms).pixels);
    EXPECT_TRUE(p.plan(t0 + 500ms).pixels);

    // A cursor move alone is not held back.
    FramePacer q(10ms);
    q.hold(t0, t0 + 200ms);
    q.cursor_changed();
    EXPECT_TRUE(q.plan(t0).cursor);
}

}  // namespace
}  // namespace quorl::desktop

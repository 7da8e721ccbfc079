/*
 * Checks the text of a stats line and the lifetime of the statistics task. The writer captures the
 * only owning pointer to the sink, so the sink expiring shows that the task has ended and dropped
 * its writer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/media/fake_media.h"
#include "share/stats/share_stats.h"

namespace quorl::share_stats {
namespace {

using namespace std::chrono_literals;

media::OutboundRtpStats entry() {
    media::OutboundRtpStats e;
    e.rid = "";
    e.frame_width = 1280;
    e.frame_height = 720;
    e.frames_per_second = 29.6;
    e.frames_encoded = 1234;
    e.bytes_sent = 5678901;
    e.target_bitrate = 2499600;
    e.encoder_implementation = "OpenH264";
    e.quality_limitation_reason = "Bandwidth";
    return e;
}

TEST(ShareStats, LineFormat) {
    EXPECT_EQ(stats_line(entry()),
              "[share] слой  1280x720 30fps кадров 1234 байт 5678901 цель 2500 кбит/с энкодер OpenH264 огр=Bandwidth\n");
    auto e = entry();
    e.rid = "q";
    e.quality_limitation_reason = "None";
    EXPECT_EQ(stats_line(e), "[share] слой q 1280x720 30fps кадров 1234 байт 5678901 цель 2500 кбит/с энкодер OpenH264 огр=None\n");
}

TEST(ShareStats, WritesEveryPassAndEndsSoonAfterTheRoomIsReleased) {
    auto room = std::make_shared<media::FakeRoom>();
    room->stats = {entry()};
    struct Sink {
        std::mutex mu;
        std::vector<std::string> lines;
    };
    auto sink = std::make_shared<Sink>();
    std::weak_ptr<Sink> alive = sink;
    spawn_share_stats(room, [sink](const std::string& line) {
        std::lock_guard l(sink->mu);
        sink->lines.push_back(line);
    });
    // From here on the lambda inside the task is the sink's only owner.
    sink.reset();  // the task holds the last reference to its writer
    // 4.5 s spans passes near 2 s and 4 s; the upper bound of 3 lines leaves room for timing
    // slack.
    std::this_thread::sleep_for(4500ms);
    {
        auto s = alive.lock();
        ASSERT_TRUE(s);
        std::lock_guard l(s->mu);
        EXPECT_GE(s->lines.size(), 1u);  // one pass every 2 s
        EXPECT_LE(s->lines.size(), 3u);
        EXPECT_EQ(s->lines[0], stats_line(entry()));
    }
    room.reset();
    // The task ends at its next pass: its writer goes with it.
    for (int i = 0; i < 40 && !alive.expired(); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(alive.expired());
}

}  // namespace
}  // namespace quorl::share_stats

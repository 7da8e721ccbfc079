// What a hostile media server can make the room keep or do: its answers and candidates are
// bounded, an oversized message drops the connection, and resumes stop.
#include <gtest/gtest.h>

#include <thread>

#include "platform/media/gst_media_client.h"
#include "platform/runtime/runtime.h"
#include "room_fixture.h"

namespace quorl::media {
namespace {

using namespace std::chrono_literals;

class HostileServer : public testing::MediaServerTest {
protected:
    void TearDown() override {
        if (room) runtime::block_on(room->close());
    }

    void connect(RoomOptions options = {}) {
        auto r = runtime::block_on(client->connect_room(server->url(), "test-token", std::move(options)));
        ASSERT_TRUE(r) << r.error();
        room = std::move(*r);
    }

    RoomHoldings holdings() { return runtime::block_on(room_holdings(*room)); }

    // Waits (bounded, so a fault fails rather than hangs) until `done` holds.
    template <class F>
    bool eventually(F done) {
        for (int i = 0; i < 600; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return done();
    }

    std::shared_ptr<Room> room;
};

TEST_F(HostileServer, UnsolicitedAnswersAndEarlyCandidatesAreBoundedAndAnOversizedMessageDropsTheConnection) {
    connect();
    const std::size_t read_before = holdings().responses;
    // Before any publication: no offer is in flight, and the publisher connection does not exist,
    // so every candidate for it is early. Ten of them are too long to be candidates at all.
    const int sent = server->call("flood", {{"answers", 1000}, {"candidates", 1000}, {"large", 10}, {"target", 0}})["sent"];
    ASSERT_EQ(sent, 2000);
    ASSERT_TRUE(eventually([&] { return holdings().responses >= read_before + 2000; }));
    const auto held = holdings();
    EXPECT_EQ(held.answers, 0u);
    EXPECT_EQ(held.queued_candidates, 100u);

    // The flood's answer with id 1 is not taken for the publication's first offer.
    auto source = client->new_native_video_source(320, 240, true, false);
    auto publication = runtime::block_on(room->publish_video({"screen", source}, {1000000, 30, {}}));
    ASSERT_TRUE(publication) << publication.error();
    EXPECT_EQ(holdings().queued_candidates, 0u);

    // A message far beyond anything signalling needs ends that connection like any broken one;
    // the participant resumes on a new one.
    server->call("flood", {{"oversized", 2 * 1024 * 1024}});
    EXPECT_TRUE(eventually([&] { return server->entries("resumed").size() == 1; }));
    EXPECT_FALSE(room->disconnected());
    EXPECT_EQ(server->entries("violation").size(), 0u);
}

TEST_F(HostileServer, ResumesThatAreDroppedEachTimeStopAndTheRoomReportsDisconnected) {
    RoomOptions options;
    options.limits.resume_pause = 10ms;
    options.limits.resume_pause_max = 80ms;
    connect(options);
    server->configure({{"dropResumed", true}});
    server->call("close_signal");
    EXPECT_TRUE(eventually([&] { return room->disconnected(); }));
    runtime::block_on(room->close());
    room.reset();
    // Closed: no resume can follow.
    const auto resumed = server->entries("resumed").size();
    EXPECT_GE(resumed, 1u);
    EXPECT_LE(resumed, 5u);
    EXPECT_EQ(server->entries("connect").size(), 1 + resumed);
}

}  // namespace
}  // namespace quorl::media

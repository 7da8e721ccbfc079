// The media-room client against the test media server (werift peer): what the server decodes
// from what the client sends, and what arrives.
#include <gtest/gtest.h>

#include <thread>

#include "media_server.h"
#include "platform/media/gst_media_client.h"
#include "platform/media/h264_encoder.h"
#include "platform/runtime/runtime.h"

namespace quorl::media {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::MediaServer;

const std::string version = "0.15.0";

// A frame of one colour with a bar at a position given by `n`, so every frame differs.
struct TestPicture {
    TestPicture(int w, int h) : width(w), height(h), y(w * h), u(w * h / 4), v(w * h / 4) {}
    I420Frame frame(int n) {
        std::fill(y.begin(), y.end(), 80);
        std::fill(u.begin(), u.end(), 90);
        std::fill(v.begin(), v.end(), 200);
        const int x0 = (n * 8) % width;
        for (int r = 0; r < height; ++r)
            for (int c = x0; c < std::min(width, x0 + 8); ++c) y[r * width + c] = 235;
        return {width, height, y.data(), u.data(), v.data(), width, width / 2, width / 2};
    }
    int width, height;
    std::vector<std::uint8_t> y, u, v;
};

// Encodes and pushes `count` frames at about 30 per second.
void push_frames(VideoSource& source, int count, int width = 320, int height = 240) {
    auto encoder = H264Encoder::create({width, height, 30, 500000, true, false});
    ASSERT_TRUE(encoder) << encoder.error();
    TestPicture picture(width, height);
    for (int i = 0; i < count; ++i) {
        // As the capture thread does: a receiver's request (or the transport coming up) asks for a key frame.
        if (source.take_keyframe_request()) (*encoder)->force_key_frame();
        auto encoded = (*encoder)->encode(picture.frame(i), (i + 1) * 33333);
        ASSERT_TRUE(encoded);
        if (!encoded->annexb.empty())
            source.push_encoded_frame(encoded->annexb, (i + 1) * 33333, width, height, encoded->key_frame);
        std::this_thread::sleep_for(33ms);
    }
}

class RoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = MediaServer::start();
        ASSERT_TRUE(s) << s.error();
        server = std::move(*s);
    }

    Result<std::shared_ptr<Room>> connect(RoomOptions options = {}, std::string token = "test-token") {
        return runtime::block_on(client->connect_room(server->url(), std::move(token), std::move(options)));
    }

    std::unique_ptr<MediaServer> server;
    std::unique_ptr<MediaClient> client = make_gst_media_client(version);
};

TEST_F(RoomTest, JoinPublicationTrickleKeepaliveAndLeaveFollowTheProtocol) {
    server->configure({{"pingInterval", 1}, {"pingTimeout", 5}});
    auto room = connect();
    ASSERT_TRUE(room) << room.error();
    auto source = client->new_native_video_source(320, 240, false, false);
    VideoPublishOptions options{2500000, 30, DegradationPreference::maintain_resolution};
    auto publication = runtime::block_on((*room)->publish_video({"screen", source}, options));
    ASSERT_TRUE(publication) << publication.error();
    push_frames(*source, 75);
    runtime::block_on((*room)->close());

    const auto connects = server->entries("connect");
    ASSERT_EQ(connects.size(), 1u);
    const json query = connects[0]["query"];
    EXPECT_EQ(query, (json{{"access_token", "test-token"},
                           {"auto_subscribe", "0"},
                           {"adaptive_stream", "0"},
                           {"protocol", "12"},
                           {"sdk", "cpp"},
                           {"version", version}}));

    const auto offers = server->requests("offer");
    ASSERT_EQ(offers.size(), 1u);
    const std::string sdp = offers[0]["offer"]["sdp"];
    const auto adds = server->requests("addTrack");
    ASSERT_EQ(adds.size(), 1u);
    const json add = adds[0]["addTrack"];
    const std::string cid = add["cid"];
    EXPECT_NE(sdp.find(" msid:"), std::string::npos);
    EXPECT_NE(sdp.find(" " + cid + "\r\n"), std::string::npos) << "the cid is the offer's track id";
    EXPECT_EQ(add["name"], "screen");
    EXPECT_EQ(add["type"], "VIDEO");
    EXPECT_EQ(add["source"], "SCREEN_SHARE");
    EXPECT_EQ(add["width"], 320);
    EXPECT_EQ(add["height"], 240);
    ASSERT_EQ(add["layers"].size(), 1u);
    EXPECT_EQ(add["layers"][0]["quality"], "HIGH");
    EXPECT_EQ(add["layers"][0]["width"], 320);
    EXPECT_EQ(add["layers"][0]["height"], 240);
    EXPECT_EQ(add["layers"][0]["bitrate"], 2500000);
    ASSERT_EQ(add["simulcastCodecs"].size(), 1u);
    EXPECT_EQ(add["simulcastCodecs"][0]["codec"], "h264");
    EXPECT_EQ(add["simulcastCodecs"][0]["cid"], cid);

    std::set<std::string> targets;
    for (const auto& t : server->requests("trickle")) {
        const auto init = json::parse(t["trickle"]["candidateInit"].get<std::string>());
        EXPECT_TRUE(init["candidate"].is_string());
        EXPECT_TRUE(init["sdpMid"].is_string());
        EXPECT_TRUE(init["sdpMLineIndex"].is_number());
        EXPECT_TRUE(init["usernameFragment"].is_string());
        targets.insert(t["trickle"]["target"]);
    }
    EXPECT_EQ(targets, (std::set<std::string>{"PUBLISHER", "SUBSCRIBER"}));

    EXPECT_EQ(server->entries("subscriber_answer").size(), 1u);
    bool data_channel_open = false, subscriber_connected = false;
    for (const auto& e : server->log()) {
        if (e["type"] == "data_channel" && e["state"] == "open") data_channel_open = true;
        if (e["type"] == "pc" && e["target"] == 1 && e["state"] == "connected") subscriber_connected = true;
    }
    EXPECT_TRUE(data_channel_open);
    EXPECT_TRUE(subscriber_connected);

    // ping_req every ping_interval (1 s here): at least two, none far off the interval.
    std::vector<long> ping_times;
    for (const auto& e : server->log())
        if (e["type"] == "request" && e["kind"] == "pingReq") ping_times.push_back(e["t"]);
    ASSERT_GE(ping_times.size(), 2u);
    for (std::size_t i = 1; i < ping_times.size(); ++i) {
        EXPECT_GT(ping_times[i] - ping_times[i - 1], 500);
        EXPECT_LT(ping_times[i] - ping_times[i - 1], 2500);
    }

    const auto leaves = server->requests("leave");
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0]["leave"]["reason"], "CLIENT_INITIATED");
    EXPECT_EQ(server->entries("violation").size(), 0u);

    const auto stats = server->stats();
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_GT(stats[0]["frames"].get<int>(), 30);
    EXPECT_EQ(stats[0]["firstFrameKey"], true);
}

}  // namespace
}  // namespace quorl::media

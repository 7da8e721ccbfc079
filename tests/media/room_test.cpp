// The media-room client against the test media server (werift peer): what the server decodes
// from what the client sends, and what arrives.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <atomic>
#include <cmath>
#include <functional>
#include <set>
#include <thread>

#include "media_server.h"
#include "pattern_window.h"
#include "platform/media/gst_media_client.h"
#include "platform/media/h264_encoder.h"
#include "platform/runtime/runtime.h"
#include "room_fixture.h"

namespace quorl::media {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::MediaServer;

using testing::CountingListener;
const std::string& version = testing::client_version;
// An address of the private network namespace the tests run in (scripts/with-netns).
const std::string netns_address = "10.213.0.1";

// A frame of one colour with a bar at a position given by `n`, so every frame differs.
struct TestPicture {
    // The chroma planes are a quarter of the luma plane each, as I420 needs; w and h are taken to
    // be even.
    TestPicture(int w, int h) : width(w), height(h), y(w * h), u(w * h / 4), v(w * h / 4) {}
    I420Frame frame(int n) {
        std::fill(y.begin(), y.end(), 80);
        std::fill(u.begin(), u.end(), 90);
        std::fill(v.begin(), v.end(), 200);
        // The 8-pixel bar moves 8 columns per frame and wraps: at width 320, frame 41 gives 328 %
        // 320 = 8, so columns 8 to 15 turn white.
        const int x0 = (n * 8) % width;
        for (int r = 0; r < height; ++r)
            for (int c = x0; c < std::min(width, x0 + 8); ++c) y[r * width + c] = 235;
        // The planes point into this object's vectors, so the frame stays valid only while the
        // picture lives and until the next frame() call overwrites them.
        return {width, height, y.data(), u.data(), v.data(), width, width / 2, width / 2};
    }
    int width, height;
    std::vector<std::uint8_t> y, u, v;
};

// The pattern the Chromium peer checks: a 20-bit frame counter in 32x32 blocks along the top
// (white 235 for 1, black 16 for 0) over four quadrants of known colours.
struct CounterPattern {
    static constexpr auto& quadrants = pattern::quadrant_yuv;
    CounterPattern(int w, int h) : width(w), height(h), y(w * h), u(w * h / 4), v(w * h / 4) {}
    I420Frame frame(unsigned counter) {
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) y[r * width + c] = quadrants[(r >= height / 2) * 2 + (c >= width / 2)][0];
        for (int r = 0; r < height / 2; ++r)
            for (int c = 0; c < width / 2; ++c) {
                // Chroma is half size in each direction, so its quadrant borders are at height / 4
                // and width / 4.
                const auto& q = quadrants[(r >= height / 4) * 2 + (c >= width / 4)];
                u[r * width / 2 + c] = q[1];
                v[r * width / 2 + c] = q[2];
            }
        // The counter's bits go most significant first, block b holding bit 19 - b: counter 5
        // (binary 101) makes blocks 17 and 19 white and the rest black. The 20 blocks of 32
        // columns need a width of at least 640.
        for (int b = 0; b < 20; ++b) {
            const bool one = (counter >> (19 - b)) & 1;
            for (int r = 0; r < 32; ++r)
                for (int c = b * 32; c < b * 32 + 32; ++c) y[r * width + c] = one ? 235 : 16;
            for (int r = 0; r < 16; ++r)
                for (int c = b * 16; c < b * 16 + 16; ++c) u[r * width / 2 + c] = v[r * width / 2 + c] = 128;
        }
        return {width, height, y.data(), u.data(), v.data(), width, width / 2, width / 2};
    }
    int width, height;
    std::vector<std::uint8_t> y, u, v;
};

// Encodes and pushes `count` frames at about 30 per second.
void push_frames(VideoSource& source, int count, int width = 320, int height = 240) {
    // The encoder is made for the same size as the pictures it is given.
    auto encoder = H264Encoder::create({width, height, 30, 500000, true, false});
    ASSERT_TRUE(encoder) << encoder.error();
    TestPicture picture(width, height);
    for (int i = 0; i < count; ++i) {
        // As the capture thread does: a receiver's request (or the transport coming up) asks for a key frame.
        if (source.take_keyframe_request()) (*encoder)->force_key_frame();
        // Timestamps step by 33333 per frame, in line with the 33 ms pause, and start at 33333
        // rather than 0.
        auto encoded = (*encoder)->encode(picture.frame(i), (i + 1) * 33333);
        ASSERT_TRUE(encoded);
        // Empty encoder output is not pushed, so fewer than `count` frames may reach the source.
        if (!encoded->annexb.empty())
            source.push_encoded_frame(encoded->annexb, (i + 1) * 33333, width, height, encoded->key_frame);
        std::this_thread::sleep_for(33ms);
    }
}

// Short limits, so that failures show quickly.
RoomOptions quick_options() {
    RoomOptions o;
    // RoomFailures bounds its connect time by these same values: four connect limits, the join and
    // primary_connected.
    o.limits.connect = 2s;
    o.limits.join = 1s;
    o.limits.primary_connected = 3s;
    o.limits.track_published = 2s;
    o.limits.publisher_connected = 3s;
    o.limits.retry_pause = 50ms;
    return o;
}

// A loopback port nothing listens on.
std::string refusing_url() {
    boost::asio::io_context io;
    // Port 0 makes the system pick a free port; the acceptor closes when the function returns, so
    // connections to the port are then refused.
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return "ws://127.0.0.1:" + std::to_string(a.local_endpoint().port());
}

class RoomTest : public testing::MediaServerTest {
protected:
    Result<std::shared_ptr<Room>> connect(RoomOptions options = {}, std::string token = "test-token") {
        return runtime::block_on(client->connect_room(server->url(), std::move(token), std::move(options)));
    }
};

TEST_F(RoomTest, JoinPublicationTrickleKeepaliveAndLeaveFollowTheProtocol) {
    // Pings every second are what the checks on ping_req spacing further down rely on.
    server->configure({{"pingInterval", 1}, {"pingTimeout", 5}});
    auto room = connect();
    ASSERT_TRUE(room) << room.error();
    auto source = client->new_native_video_source(320, 240, false, false);
    VideoPublishOptions options{2500000, 30, DegradationPreference::maintain_resolution};
    auto publication = runtime::block_on((*room)->publish_video({"screen", source}, options));
    ASSERT_TRUE(publication) << publication.error();
    // 75 frames at about 30 per second last some 2.5 s, long enough for two or more pings and for
    // over 30 decoded frames.
    push_frames(*source, 75);
    runtime::block_on((*room)->close());

    const auto connects = server->entries("connect");
    // A single connect: nothing was resumed or retried during the test.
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
    // The addTrack cid must be the id the offer's SDP gives the track, ending one of its lines.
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
    // Candidates must have been trickled for both connections, each named in its target field.
    EXPECT_EQ(targets, (std::set<std::string>{"PUBLISHER", "SUBSCRIBER"}));

    EXPECT_EQ(server->entries("subscriber_answer").size(), 1u);
    bool data_channel_open = false, subscriber_connected = false;
    for (const auto& e : server->log()) {
        if (e["type"] == "data_channel" && e["state"] == "open") data_channel_open = true;
        // Only a "pc" entry with target 1 reporting "connected" sets the flag.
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
        // Each gap between pings must lie between half and two and a half times the 1 s interval.
        EXPECT_GT(ping_times[i] - ping_times[i - 1], 500);
        EXPECT_LT(ping_times[i] - ping_times[i - 1], 2500);
    }

    const auto leaves = server->requests("leave");
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0]["leave"]["reason"], "CLIENT_INITIATED");
    EXPECT_EQ(server->entries("violation").size(), 0u);

    const auto stats = server->stats();
    ASSERT_EQ(stats.size(), 1u);
    // More than 30 of the 75 pushed frames must have been decoded, the first of them a key frame.
    EXPECT_GT(stats[0]["frames"].get<int>(), 30);
    EXPECT_EQ(stats[0]["firstFrameKey"], true);
}

TEST_F(RoomTest, LostSignallingThatCannotResumeReportsTheRoomDisconnected) {
    auto room = connect();
    ASSERT_TRUE(room) << room.error();
    EXPECT_FALSE((*room)->disconnected());
    // A resume attempt is then refused with 401, so the lost signalling cannot come back.
    server->configure({{"refuse", {{"status", 401}, {"text", "invalid token: token is expired"}}}});
    server->call("close_signal");
    bool disconnected = false;
    // Polls every 100 ms, 5 s at most.
    for (int i = 0; i < 50 && !disconnected; ++i) {
        std::this_thread::sleep_for(100ms);
        disconnected = (*room)->disconnected();
    }
    EXPECT_TRUE(disconnected);
    auto source = client->new_native_video_source(320, 240, false, false);
    // A disconnected room refuses a new publication.
    EXPECT_FALSE(runtime::block_on((*room)->publish_video({"screen", source}, {1000000, 30, {}})));
}

TEST_F(RoomTest, DroppingTheLastHandleLeavesTheRoom) {
    auto room = connect();
    ASSERT_TRUE(room) << room.error();
    // Assigning a failed Result destroys the only shared_ptr to the room, so the leave below can
    // come only from the room's own destruction.
    room = fail("released");  // the only holder goes: no close was called
    bool left = false;
    for (int i = 0; i < 50 && !left; ++i) {
        std::this_thread::sleep_for(100ms);
        left = !server->requests("leave").empty();
    }
    EXPECT_TRUE(left);
    // Every close the server logged must have followed a leave.
    for (const auto& e : server->entries("closed")) EXPECT_EQ(e["left"], true);
}

// Publishes a video track from `source` in a fresh room; the room stays with the fixture.
class PublishedVideo : public RoomTest {
protected:
    void publish(std::shared_ptr<VideoSource> s) {
        source = std::move(s);
        // The source is stored before connecting, so TearDown and the frame threads see it even
        // when a later step fails.
        auto r = connect();
        ASSERT_TRUE(r) << r.error();
        room = std::move(*r);
        auto p = runtime::block_on(room->publish_video({"screen", source}, {2500000, 30, DegradationPreference::balanced}));
        ASSERT_TRUE(p) << p.error();
        publication = std::move(*p);
    }

    // Feeds raw frames at 30 per second on a thread until stopped.
    void start_raw_frames(int width, int height) {
        // The thread reads stop_feeding each frame; TearDown sets it and joins before closing the
        // room.
        feeding = std::thread([this, width, height] {
            TestPicture picture(width, height);
            for (int i = 0; !stop_feeding; ++i) {
                (void)source->capture_video_frame(picture.frame(i), (i + 1) * 33333);
                std::this_thread::sleep_for(33ms);
            }
        });
    }

    // The stats of the first session, the only one the test opens.
    json media() { return server->stats()[0]; }

    void TearDown() override {
        // The feeder stops and is joined before the room closes, so it never captures into a
        // closed room.
        stop_feeding = true;
        if (feeding.joinable()) feeding.join();
        if (room) runtime::block_on(room->close());
    }

    std::shared_ptr<VideoSource> source;
    std::shared_ptr<Room> room;
    std::shared_ptr<Publication> publication;
    std::thread feeding;
    std::atomic<bool> stop_feeding{false};
};

TEST_F(PublishedVideo, ReceiverKeyFrameRequestsCollapseIntoOneAndReadingClears) {
    publish(client->new_native_video_source(320, 240, false, false));
    std::atomic<bool> done{false};
    // This pusher never takes key-frame requests, so every request stays pending for the test to
    // read.
    std::thread pusher([&] {
        auto encoder = H264Encoder::create({320, 240, 30, 500000, false, false});
        TestPicture picture(320, 240);
        for (int i = 0; !done; ++i) {
            auto e = (*encoder)->encode(picture.frame(i), (i + 1) * 33333);
            if (e && !e->annexb.empty()) source->push_encoded_frame(e->annexb, (i + 1) * 33333, 320, 240, e->key_frame);
            std::this_thread::sleep_for(33ms);
        }
    });
    wait_frames(10);
    EXPECT_TRUE(source->take_keyframe_request());  // the transport came up
    // Reading clears the request, so a second read finds none.
    EXPECT_FALSE(source->take_keyframe_request());
    // Three requests in a row; the checks below expect one pending flag, and none left half a
    // second after it is read.
    for (int i = 0; i < 3; ++i) server->call("pli");
    bool requested = false;
    for (int i = 0; i < 50 && !requested; ++i) {
        std::this_thread::sleep_for(100ms);
        requested = source->take_keyframe_request();
    }
    EXPECT_TRUE(requested);
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(source->take_keyframe_request());
    done = true;
    pusher.join();
}

TEST_F(PublishedVideo, RawFramesStartWithAKeyFrameAndAnswerARequestWithinTwoFrames) {
    publish(client->new_native_video_source(1280, 720, true, false));
    start_raw_frames(1280, 720);
    wait_frames(20);
    EXPECT_EQ(media()["firstFrameKey"], true);
    server->call("pli");
    // The count at the moment of the request; 15 more frames leave time for the key frame to
    // arrive.
    const int at = frames();
    wait_frames(at + 15);
    const json m = media();
    ASSERT_TRUE(m["framesToKeyAfterPli"].is_number()) << m.dump();
    EXPECT_LE(m["framesToKeyAfterPli"].get<int>(), 2 + 1);  // the request's own frame in flight, then two
}

TEST_F(PublishedVideo, PlaceholderFramesOnlyWhenAsked) {
    // Each pass starts a server of its own and puts it in the fixture; the room of the first pass
    // is closed before the second replaces the server.
    for (const bool placeholder : {true, false}) {
        SCOPED_TRACE(placeholder ? "with placeholder frames" : "without");
        if (room) runtime::block_on(room->close());
        auto s = MediaServer::start();
        ASSERT_TRUE(s) << s.error();
        server = std::move(*s);
        // No frames are fed in either pass, so any frame the server decodes can only be a
        // placeholder.
        publish(client->new_native_video_source(320, 240, true, placeholder));
        if (placeholder) {
            wait_frames(5);
            EXPECT_GE(frames(), 5);
            EXPECT_EQ(media()["firstFrameKey"], true);
        } else {
            // Without placeholders, 1.5 s with no input must decode nothing.
            std::this_thread::sleep_for(1500ms);
            EXPECT_EQ(frames(), 0);
        }
    }
}

// 10 ms of a 1 kHz tone (or silence), S16LE stereo.
std::vector<std::int16_t> tone_frame(int n, bool silent) {
    // 480 stereo sample pairs at 48 kHz are 10 ms, stored as 960 interleaved values; `n` continues
    // the time so the sine's phase carries on from frame to frame.
    std::vector<std::int16_t> samples(960);
    for (int i = 0; i < 480; ++i) {
        const double t = (n * 480 + i) / 48000.0;
        // An amplitude of 12000 keeps the tone well inside the 16-bit range.
        const auto v = silent ? 0 : static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 1000 * t));
        samples[2 * i] = samples[2 * i + 1] = v;
    }
    return samples;
}

TEST_F(PublishedVideo, ScreenAudioJoinsARunningVideoPublicationAndMutesToSilence) {
    publish(client->new_native_video_source(320, 240, true, false));
    start_raw_frames(320, 240);
    wait_frames(10);

    auto audio = client->new_native_audio_source();
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (int n = 0; !stop; ++n) {
            (void)audio->capture_frame(tone_frame(n, false));
            std::this_thread::sleep_for(10ms);
        }
    });
    auto published = runtime::block_on(room->publish_audio({"screen-audio", audio}));
    ASSERT_TRUE(published) << published.error();
    auto audio_publication = *published;

    const auto adds = server->requests("addTrack");
    // The video's addTrack comes first, so the audio's is the second.
    ASSERT_EQ(adds.size(), 2u);
    const json add = adds[1]["addTrack"];
    EXPECT_EQ(add["name"], "screen-audio");
    EXPECT_EQ(add["type"], "AUDIO");
    EXPECT_EQ(add["source"], "SCREEN_SHARE_AUDIO");
    EXPECT_EQ(add["stereo"], true);
    const auto offers = server->requests("offer");
    ASSERT_EQ(offers.size(), 2u);
    // The second offer, the renegotiation for the audio, must carry the audio cid as its track id.
    EXPECT_NE(offers[1]["offer"]["sdp"].get<std::string>().find(" " + add["cid"].get<std::string>() + "\r\n"),
              std::string::npos);

    const int video_before = frames();
    std::this_thread::sleep_for(1500ms);
    // After 1.5 s, waits up to 10 s for 21 more frames than before the audio was added.
    wait_frames(video_before + 21);
    json m = media();
    EXPECT_GT(m["frames"].get<int>(), video_before + 20) << "video keeps flowing after the renegotiation";
    const int packets_tone = m["audioPackets"];
    // More than 50 audio packets within the time waited.
    EXPECT_GT(packets_tone, 50);
    const double loud = m["audioPayloadMean"];

    ASSERT_TRUE(runtime::block_on(audio_publication->set_muted(true)));
    std::this_thread::sleep_for(1500ms);
    m = media();
    // Muting must not stop the packets: more than 50 further packets arrive.
    EXPECT_GT(m["audioPackets"].get<int>(), packets_tone + 50) << "packets keep flowing while muted";
    const double quiet = m["audioPayloadMean"];
    // Muted packets must carry less than half the tone's mean payload value.
    EXPECT_LT(quiet, loud / 2) << "muted packets carry silence";

    ASSERT_TRUE(runtime::block_on(audio_publication->set_muted(false)));
    std::this_thread::sleep_for(1500ms);
    EXPECT_GT(media()["audioPayloadMean"].get<double>(), loud / 2);

    const auto mutes = server->requests("mute");
    // One mute request for each change, both naming the audio publication's sid.
    ASSERT_EQ(mutes.size(), 2u);
    EXPECT_EQ(mutes[0]["mute"]["sid"], audio_publication->sid());
    EXPECT_EQ(mutes[0]["mute"]["muted"], true);
    EXPECT_EQ(mutes[1]["mute"]["muted"], false);
    EXPECT_EQ(server->entries("violation").size(), 0u);
    stop = true;
    feeder.join();
}

TEST_F(PublishedVideo, StatisticsDescribeTheSentVideo) {
    publish(client->new_native_video_source(320, 240, true, false));
    start_raw_frames(320, 240);
    wait_frames(30);
    auto stats = runtime::block_on(room->video_stats());
    ASSERT_TRUE(stats) << stats.error();
    ASSERT_EQ(stats->size(), 1u);
    const auto& e = (*stats)[0];
    // A single layer, so no rid.
    EXPECT_EQ(e.rid, "");
    EXPECT_EQ(e.frame_width, 320u);
    EXPECT_EQ(e.frame_height, 240u);
    EXPECT_GT(e.frames_per_second, 10);
    EXPECT_GE(e.frames_encoded, 30u);
    EXPECT_GT(e.bytes_sent, 1000u);
    // The target equals the 2 500 000 bit/s the publication was given.
    EXPECT_EQ(e.target_bitrate, 2500000);
    EXPECT_EQ(e.encoder_implementation, "OpenH264");
    EXPECT_EQ(e.quality_limitation_reason, "None");
}

TEST_F(PublishedVideo, LossLowersTheRateWithinItsBoundsAndItRecovers) {
    publish(client->new_native_video_source(320, 240, true, false));
    start_raw_frames(320, 240);
    wait_frames(10);
    // The publication's bitrate, which no rate update may exceed.
    const std::uint64_t ceiling = 2500000;
    server->call("loss", {{"percent", 20}});
    std::optional<std::uint64_t> lowest;
    // 40 polls of 100 ms: 4 s of 20 % loss.
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(100ms);
        if (auto r = source->take_rate_update()) {
            EXPECT_LE(*r, ceiling);
            EXPECT_GE(*r, 300000u);
            // lowest holds the smallest rate seen; the first update sets it.
            lowest = std::min(lowest.value_or(*r), *r);
        }
    }
    ASSERT_TRUE(lowest) << "no rate update within 4 s of 20 % loss";
    EXPECT_LT(*lowest, ceiling);
    server->call("loss", {{"percent", 0}});
    // Reports of the lossy interval may still arrive for a moment after the loss ends: the rate
    // must rise again from wherever it bottoms out.
    bool recovered = false;
    // Up to 10 s; a rate below the lowest so far lowers it, and any rate above it counts as
    // recovery.
    for (int i = 0; i < 100 && !recovered; ++i) {
        std::this_thread::sleep_for(100ms);
        if (auto r = source->take_rate_update()) {
            EXPECT_LE(*r, ceiling);
            if (*r > *lowest) recovered = true;
            else lowest = *r;
        }
    }
    EXPECT_TRUE(recovered) << "the rate stayed at or below " << *lowest << " for 10 s after the loss ended";
}

// Chromium (libwebrtc) as the receiving peer: what it decodes.
class ChromiumPeer : public PublishedVideo {
protected:
    void SetUp() override {
        PublishedVideo::SetUp();
        // The base SetUp starts the server; when that fails there is nothing to configure.
        if (HasFatalFailure()) return;  // no server: the failure says why
        // Configured before each test publishes.
        server->configure({{"peer", "chromium"}});
    }
    json chromium() { return server->stats()[0]["chromium"]; }
    json wait_decoded(int n) {
        json c;
        for (int i = 0; i < 100; ++i) {
            c = chromium();
            // The peer's stats are not an object until it has reported; after 100 polls of 100 ms
            // the last value seen is returned even if short of `n`.
            if (c.is_object() && c["frames"].get<int>() >= n) break;
            std::this_thread::sleep_for(100ms);
        }
        return c;
    }
};

TEST_F(ChromiumPeer, EncodedFramesAreAllDecodedInOrderWithTheirColours) {
    // The publication completes before the first frame exists.
    publish(client->new_native_video_source(640, 360, false, false));
    // Ours is one end of the handshake: on a loaded machine Chromium's page can report its own
    // connection up only after frames have gone out (the first two were once not decoded). What
    // is checked here is what it decodes, so the frames wait for its side; a lost start is
    // recovered by a key-frame request, tested with the raw frames.
    for (int i = 0; i < 50 && media()["publisherConnectedAt"].is_null(); ++i) std::this_thread::sleep_for(100ms);
    // Frames are pushed only once the peer's side is up, so each of them can be decoded.
    ASSERT_FALSE(media()["publisherConnectedAt"].is_null()) << "Chromium's side of the connection did not come up";
    auto encoder = H264Encoder::create({640, 360, 30, 2000000, false, false});
    ASSERT_TRUE(encoder);
    CounterPattern pattern(640, 360);
    // 90 frames, counters 0 to 89, about three seconds.
    const int count = 90;
    for (int i = 0; i < count; ++i) {
        // Honours key-frame requests, so a lost start is recovered.
        if (source->take_keyframe_request()) (*encoder)->force_key_frame();
        auto e = (*encoder)->encode(pattern.frame(i), (i + 1) * 33333);
        ASSERT_TRUE(e);
        if (!e->annexb.empty()) source->push_encoded_frame(e->annexb, (i + 1) * 33333, 640, 360, e->key_frame);
        std::this_thread::sleep_for(33ms);
    }
    const json c = wait_decoded(count);
    ASSERT_TRUE(c.is_object());
    // Every frame decoded, no counter skipped, first counter 0 and last 89.
    EXPECT_EQ(c["frames"], count) << c.dump();
    EXPECT_EQ(c["bad"], 0);
    EXPECT_EQ(c["gaps"], 0);
    ASSERT_FALSE(c["firstCounters"].empty()) << c.dump();
    EXPECT_EQ(c["firstCounters"][0], 0);
    EXPECT_EQ(c["last"], count - 1);
    // The quadrant colours may differ from the sent ones by 8 at most.
    EXPECT_LE(c["maxColourError"].get<double>(), 8);
    EXPECT_EQ(c["width"], 640);
    EXPECT_EQ(c["height"], 360);
}

TEST_F(ChromiumPeer, RawFramesAreDecodedAtTheirSize) {
    publish(client->new_native_video_source(1280, 720, true, false));
    CounterPattern pattern(1280, 720);
    std::thread feeder([&] {
        // 60 frames in all, of which at least 50 must be decoded.
        for (int i = 0; i < 60 && !stop_feeding; ++i) {
            (void)source->capture_video_frame(pattern.frame(i), (i + 1) * 33333);
            std::this_thread::sleep_for(33ms);
        }
    });
    // Waits while the feeder is still pushing, then joins it.
    const json c = wait_decoded(50);
    feeder.join();
    ASSERT_TRUE(c.is_object());
    EXPECT_GE(c["frames"].get<int>(), 50) << c.dump();
    EXPECT_EQ(c["width"], 1280);
    EXPECT_EQ(c["height"], 720);
    EXPECT_EQ(c["bad"], 0);
    EXPECT_LE(c["maxColourError"].get<double>(), 8);
}

TEST_F(ChromiumPeer, DecodedScreenAudioCarriesTheToneAndMuteIsSilence) {
    publish(client->new_native_video_source(640, 360, true, false));
    start_raw_frames(640, 360);
    auto audio = client->new_native_audio_source();
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (int n = 0; !stop; ++n) {
            (void)audio->capture_frame(tone_frame(n, false));
            std::this_thread::sleep_for(10ms);
        }
    });
    auto published = runtime::block_on(room->publish_audio({"screen-audio", audio}));
    ASSERT_TRUE(published) << published.error();
    std::this_thread::sleep_for(2500ms);
    json c = chromium();
    // Four level bands, band 1 being the tone's.
    ASSERT_EQ(c["bands"].size(), 4u) << c.dump();
    // 1 kHz: the middle frequency well above the others (levels in dB of a full-scale sine).
    EXPECT_GT(c["bands"][1].get<int>(), -20) << c.dump();
    // Band 1 must be more than 20 dB above each of its neighbours.
    EXPECT_GT(c["bands"][1].get<int>(), c["bands"][0].get<int>() + 20) << c.dump();
    EXPECT_GT(c["bands"][1].get<int>(), c["bands"][2].get<int>() + 20) << c.dump();
    // The peer hears what was sent a moment ago (its jitter buffer, and a slow build under the
    // sanitizers): each change is waited for, up to 10 s, rather than looked at once.
    auto settle = [&](auto done) {
        json seen = chromium();
        for (int i = 0; i < 100 && !done(seen); ++i) {
            std::this_thread::sleep_for(100ms);
            seen = chromium();
        }
        return seen;
    };
    ASSERT_TRUE(runtime::block_on((*published)->set_muted(true)));
    // Muted: band 1 below -90 and the level below 0.01.
    c = settle([](const json& s) { return s["bands"][1].get<int>() < -90 && s["audioLevel"].get<double>() < 0.01; });
    // The decoded bands say silence; the receiver's audioLevel is a smoothed figure that decays
    // from the tone, so it only has to have fallen well below it.
    EXPECT_LT(c["bands"][1].get<int>(), -90) << c.dump();
    EXPECT_LT(c["audioLevel"].get<double>(), 0.01) << c.dump();
    ASSERT_TRUE(runtime::block_on((*published)->set_muted(false)));
    // Unmuted: band 1 back above -20.
    c = settle([](const json& s) { return s["bands"][1].get<int>() > -20; });
    EXPECT_GT(c["bands"][1].get<int>(), -20) << c.dump();
    // The decoded video frame count, compared 1 s later.
    const int before = c["frames"];
    std::this_thread::sleep_for(1000ms);
    EXPECT_GT(chromium()["frames"].get<int>(), before + 10) << "video keeps decoding beside the audio";
    stop = true;
    feeder.join();
}

TEST_F(PublishedVideo, LostSignallingResumesWhileTheMediaGoesOn) {
    publish(client->new_native_video_source(320, 240, true, false));
    start_raw_frames(320, 240);
    wait_frames(10);
    // Drops the signalling connection while media keeps flowing; 1.5 s is left for the resume.
    server->call("close_signal");
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(room->disconnected());
    const auto connects = server->entries("connect");
    ASSERT_EQ(connects.size(), 2u);
    // The second connect is the resume, naming the session id the server sent with the join.
    EXPECT_EQ(connects[1]["query"]["reconnect"], "1");
    EXPECT_EQ(connects[1]["query"]["sid"], server->entries("join_sent")[0]["sid"]);
    EXPECT_EQ(server->entries("resumed").size(), 1u);
    const int before = frames();
    // Media still flows after the resume: more than 10 further frames.
    wait_frames(before + 11);
    EXPECT_GT(frames(), before + 10);
    // The new connection carries the requests: the leave at close arrives.
    runtime::block_on(room->close());
    // Cleared so that TearDown does not close the room a second time.
    room.reset();
    EXPECT_EQ(server->requests("leave").size(), 1u);
}

TEST(RoomFailures, EachIsAnsweredWithinItsLimitWithAClearText) {
    struct Case {
        const char* name;
        std::function<std::string(MediaServer&)> arrange;  // answers the URL to connect to
        std::string token;
        std::string text;
        int server_connects;  // upgrade requests that reached the server
    };
    // Closes every connection at once; shared by all cases, so its count is read as a difference.
    CountingListener closing("127.0.0.1");
    // Each case gives the URL, token, expected error text and how many upgrade requests the server
    // must have logged. The pin case's proxy trusts a pin other than the server's, so the TLS
    // connection fails at the proxy and the server never sees a request.
    const Case cases[] = {
        {"401: the server's text, no retry", [](MediaServer& s) { return s.url(); }, "wrong-token",
         "invalid token: signature is invalid", 1},
        {"503: retried, four attempts",
         [](MediaServer& s) {
             s.configure({{"refuse", {{"status", 503}, {"text", "overloaded"}}}});
             return s.url();
         },
         "test-token", "overloaded", 4},
        {"connection refused", [](MediaServer&) { return refusing_url(); }, "test-token", "Connection refused", 0},
        {"closed before the upgrade: four attempts", [&](MediaServer&) { return closing.url(); }, "test-token",
         "the signalling connection was closed before the upgrade", 0},
        {"stalled join",
         [](MediaServer& s) {
             s.configure({{"stallJoin", true}});
             return s.url();
         },
         "test-token", "the server did not answer the join in time", 1},
        {"subscriber connection never connects",
         [](MediaServer& s) {
             s.configure({{"ignoreSubscriberAnswer", true}});
             return s.url();
         },
         "test-token", "the subscriber connection did not connect", 1},
        {"pin mismatch at the proxy",
         [](MediaServer& s) { return s.proxy_url({"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}); }, "test-token",
         "the signalling connection was closed before the upgrade", 0},
    };
    auto client = make_gst_media_client(version);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = MediaServer::start();
        ASSERT_TRUE(server) << server.error();
        const std::string url = c.arrange(**server);
        // The count before this case, since the listener serves every case.
        const int closed_before = closing.accepted;
        const auto start = std::chrono::steady_clock::now();
        auto room = runtime::block_on(client->connect_room(url, c.token, quick_options()));
        // Compared below against 4 * 2 s + 1 s + 3 s + 5 s = 17 s, from quick_options' connect,
        // join and primary_connected limits plus spare.
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(room);
        EXPECT_EQ(room.error(), c.text);
        EXPECT_EQ((*server)->entries("connect").size(), static_cast<std::size_t>(c.server_connects));
        // The closing listener must have seen exactly four attempts.
        if (url == closing.url()) EXPECT_EQ(closing.accepted - closed_before, 4);
        // Never hangs: four connect limits and the join's steps at most, with room to spare.
        EXPECT_LT(took, 4 * 2s + 1s + 3s + 5s);
    }
}

TEST(RoomOptionsTest, IceServersAndRelayPolicyReachWebrtcbin) {
    auto client = make_gst_media_client(version);
    {
        SCOPED_TRACE("no servers given: the JoinResponse's STUN server is used");
        auto server = MediaServer::start();
        ASSERT_TRUE(server) << server.error();
        // A UDP port on the namespace address, given to the client as the join response's STUN
        // server; any "udp" entry shows the client sent to it.
        const int stun = (*server)->call("udp_listen", {{"address", netns_address}})["port"];
        (*server)->configure({{"iceServers", {{{"urls", {"stun:" + netns_address + ":" + std::to_string(stun)}}}}}});
        auto room = runtime::block_on(client->connect_room((*server)->url(), "test-token", quick_options()));
        ASSERT_TRUE(room) << room.error();
        std::this_thread::sleep_for(1s);
        EXPECT_FALSE((*server)->entries("udp").empty());
        runtime::block_on((*room)->close());
    }
    {
        SCOPED_TRACE("servers given: they win over the JoinResponse's");
        auto server = MediaServer::start();
        ASSERT_TRUE(server) << server.error();
        const int theirs = (*server)->call("udp_listen", {{"address", netns_address}})["port"];
        // Two listeners: the client's own server must be the only one reached, so the set of ports
        // seen equals {ours}.
        const int ours = (*server)->call("udp_listen", {{"address", netns_address}})["port"];
        (*server)->configure({{"iceServers", {{{"urls", {"stun:" + netns_address + ":" + std::to_string(theirs)}}}}}});
        RoomOptions options = quick_options();
        options.ice_servers = {{{"stun:" + netns_address + ":" + std::to_string(ours)}, "", ""}};
        auto room = runtime::block_on(client->connect_room((*server)->url(), "test-token", options));
        ASSERT_TRUE(room) << room.error();
        std::this_thread::sleep_for(1s);
        std::set<int> ports;
        for (const auto& e : (*server)->entries("udp")) ports.insert(e["port"].get<int>());
        EXPECT_EQ(ports, std::set<int>{ours});
        runtime::block_on((*room)->close());
    }
    {
        SCOPED_TRACE("relay policy: no host candidates trickled");
        auto server = MediaServer::start();
        ASSERT_TRUE(server) << server.error();
        (*server)->configure({{"subscriberPrimary", false}});
        RoomOptions options = quick_options();
        // With relay only and no TURN server, no candidate can connect.
        options.ice_transport_policy = IceTransportPolicy::relay;
        auto room = runtime::block_on(client->connect_room((*server)->url(), "test-token", options));
        ASSERT_TRUE(room) << room.error();
        auto source = client->new_native_video_source(320, 240, false, false);
        // Without a TURN server nothing can connect; the publication fails, and no host address
        // may have been sent on the way.
        auto publication = runtime::block_on((*room)->publish_video({"screen", source}, {1000000, 30, {}}));
        EXPECT_FALSE(publication);
        runtime::block_on((*room)->close());
        for (const auto& t : (*server)->requests("trickle"))
            EXPECT_EQ(t["trickle"]["candidateInit"].get<std::string>().find(" typ host"), std::string::npos);
        // One addTrack: the failed publication was tried once.
        EXPECT_EQ((*server)->requests("addTrack").size(), 1u);
    }
}

}  // namespace
}  // namespace quorl::media

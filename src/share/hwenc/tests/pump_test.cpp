// The encoder pump against a real GStreamer encoder: OpenH264 stands in for the VA element of a
// graphics card (these machines have none), behind the same engine and the same pump.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "share/hwenc/hw_encoder.h"
#include "share/hwenc/nal.h"
#include "platform/vaenc/fake_render_nodes.h"

namespace quorl::hwenc {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t width = 640, height = 360, fps = 30;

// Pictures an encoder has to spend bits on: a gradient that moves with the frame number under
// low noise.
Nv12Pool moving_pictures(std::uint32_t seed) {
    auto pool = make_nv12_pool(width, height);
    EXPECT_TRUE(pool.ok());
    std::mt19937 rng(seed);
    for (std::size_t n = 0; n < pool->size(); ++n) {
        Nv12Frame& f = (*pool)[n];
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                f.y[y * width + x] = static_cast<std::uint8_t>(40 + (x + y + 13 * n) % 160 + rng() % 6);
        for (auto& c : f.uv) c = static_cast<std::uint8_t>(120 + rng() % 8);
    }
    return std::move(pool).value();
}

class Pump : public ::testing::Test {
protected:
    void SetUp() override { open(2000); }

    void open(std::uint32_t kbps) {
        vaenc::FakeRenderNodes nodes({{"/dev/dri/renderD128", true, "Stand-in", "openh264enc"}});
        auto opened = open_hw_encoder({&nodes, &vaenc::gstreamer_engine()}, width, height, fps, kbps);
        ASSERT_TRUE(opened.ok()) << opened.error();
        enc = std::move(opened).value();
    }

    // Pumps until `done` holds; a pump error or 10 s without it fail the test.
    template <class F>
    bool pump_until(F done) {
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            Status pumped = encode_frame_hw(enc, units);
            if (!pumped) {
                ADD_FAILURE() << pumped.error();
                return false;
            }
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "the encoder did not get there within 10 s";
        return false;
    }

    // Waits for the encoder to ask, hands it the next picture, and waits for its unit.
    const EncodedUnit* encode_one() {
        if (!pump_until([&] { return enc.need_input > 0; })) return nullptr;
        const std::size_t before = units.size();
        Status submitted = submit_hw_frame(enc, pictures[frame_number++ % pictures.size()], timestamp);
        EXPECT_TRUE(submitted.ok()) << submitted.error();
        timestamp += 1'000'000 / fps;
        if (!pump_until([&] { return units.size() > before; })) return nullptr;
        EXPECT_EQ(units.size(), before + 1) << "one picture in, one unit out";
        return &units[before];
    }

    std::size_t bytes_of(std::size_t from) const {
        std::size_t n = 0;
        for (std::size_t i = from; i < units.size(); ++i) n += units[i].data.size();
        return n;
    }

    HwEncoder enc;
    std::vector<EncodedUnit> units;
    Nv12Pool pictures = moving_pictures(7);
    std::size_t frame_number = 0;
    std::uint64_t timestamp = 1'000'000;
};

TEST_F(Pump, TakesPicturesOnlyWhenAskedAndDropsTheRestWithoutError) {
    EXPECT_FALSE(submit_hw_frame(enc, pictures[0], timestamp).ok()) << "nothing was asked for yet";
    ASSERT_TRUE(pump_until([&] { return enc.need_input > 0; }));

    // A capture loop far faster than the encoder: a picture per turn, handed over only when the
    // encoder has asked for one.
    std::vector<std::uint64_t> submitted;
    int dropped = 0;
    for (int turn = 0; turn < 300; ++turn) {
        ASSERT_TRUE(encode_frame_hw(enc, units).ok());
        if (enc.need_input == 0) {
            ++dropped;
            continue;
        }
        ASSERT_TRUE(submit_hw_frame(enc, pictures[turn % pictures.size()], timestamp).ok());
        submitted.push_back(timestamp);
        timestamp += 1'000'000 / fps;
    }
    ASSERT_TRUE(pump_until([&] { return units.size() == submitted.size(); }));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(encode_frame_hw(enc, units).ok());

    EXPECT_GT(dropped, 0);
    EXPECT_LT(submitted.size(), 300u);
    ASSERT_EQ(units.size(), submitted.size()) << "every picture handed over gives one unit, nothing queues up";
    for (std::size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i].timestamp, submitted[i]);
    EXPECT_TRUE(units[0].key);
    EXPECT_TRUE(has_nal_type(units[0].data, nal_idr));
    EXPECT_TRUE(has_nal_type(units[0].data, nal_sps));
    EXPECT_FALSE(enc.header.empty()) << "learnt from the first key frame";
}

TEST_F(Pump, AForcedKeyFrameIsTheNextOutputAndItsLatencyIsKept) {
    for (int i = 0; i < 8; ++i) ASSERT_NE(encode_one(), nullptr);
    for (std::size_t i = 1; i < units.size(); ++i) ASSERT_FALSE(units[i].key) << "key frames every 90 frames only";
    EXPECT_FALSE(enc.last_key_latency);

    // As the capture thread does on a receiver's request: force, then note the request.
    ASSERT_TRUE(force_hw_key_frame(enc));
    enc.pending_key_request = Clock::now() - 200ms;
    const EncodedUnit* unit = encode_one();
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(unit->key);
    EXPECT_TRUE(has_nal_type(unit->data, nal_idr));
    EXPECT_TRUE(has_nal_type(unit->data, nal_sps)) << "a key frame always carries its parameter sets";
    EXPECT_FALSE(enc.pending_key_request);
    ASSERT_TRUE(enc.last_key_latency);
    EXPECT_GE(*enc.last_key_latency, 200ms);

    // A key frame nobody asked for leaves no latency behind.
    enc.last_key_latency.reset();
    ASSERT_NE(encode_one(), nullptr);
    ASSERT_TRUE(force_hw_key_frame(enc));
    const EncodedUnit* unasked = encode_one();
    ASSERT_NE(unasked, nullptr);
    EXPECT_TRUE(unasked->key);
    EXPECT_FALSE(enc.last_key_latency);
}

TEST_F(Pump, ABitrateChangeIsAppliedWhileRunning) {
    for (int i = 0; i < 45; ++i) ASSERT_NE(encode_one(), nullptr);
    const std::size_t at_start = bytes_of(15);  // past the first key frame and the rate control's start

    ASSERT_TRUE(set_hw_bitrate(enc, 300000));
    EXPECT_EQ(enc.bitrate, 300000u);
    const std::size_t mark = units.size();
    for (int i = 0; i < 45; ++i) ASSERT_NE(encode_one(), nullptr);
    const std::size_t lowered = bytes_of(mark + 15);

    EXPECT_LT(lowered * 3, at_start) << "2000 kbit/s: " << at_start << " bytes, then 300 kbit/s: " << lowered;
}

TEST_F(Pump, AClosedEncoderTakesNothingAndReportsIt) {
    ASSERT_NE(encode_one(), nullptr);
    close_hw_encoder(enc);
    EXPECT_FALSE(enc.encoder);
    EXPECT_FALSE(encode_frame_hw(enc, units).ok());
    EXPECT_FALSE(submit_hw_frame(enc, pictures[0], timestamp).ok());
    EXPECT_FALSE(force_hw_key_frame(enc));
    EXPECT_FALSE(set_hw_bitrate(enc, 500000));
}

}  // namespace
}  // namespace quorl::hwenc

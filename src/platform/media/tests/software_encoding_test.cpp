// The software path with the real libopenh264 and a real GStreamer sender branch (no network):
// whatever bitrate and picture size a share asks for, raw frames come out as H.264 access units.
#include <gst/app/gstappsink.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/media/gst/gst_util.h"
#include "platform/media/gst/video_source.h"
#include "platform/media/h264_encoder.h"

namespace quorl::media {
namespace {

// A grey I420 picture of any size (odd sides included).
struct Picture {
    Picture(int w, int h)
        : width(w), height(h), cw((w + 1) / 2), ch((h + 1) / 2),
          planes(static_cast<std::size_t>(w) * h + 2 * static_cast<std::size_t>(cw) * ch, 128) {}
    I420Frame frame() const {
        const std::uint8_t* y = planes.data();
        const std::uint8_t* u = y + static_cast<std::size_t>(width) * height;
        const std::uint8_t* v = u + static_cast<std::size_t>(cw) * ch;
        return {width, height, y, u, v, width, cw, cw};
    }
    int width, height, cw, ch;
    std::vector<std::uint8_t> planes;
};

// appsrc ! h264parse ! appsink: the parser reads the coded size from the stream's parameter sets.
struct SenderBranch {
    SenderBranch() {
        EXPECT_TRUE(gst::ensure_init().ok());
        auto made = gst::parse_pipeline(
            "appsrc name=src format=time is-live=true do-timestamp=true "
            "caps=video/x-h264,stream-format=byte-stream,alignment=au ! h264parse ! "
            "appsink name=sink sync=false max-buffers=1000");
        EXPECT_TRUE(made.ok()) << (made ? "" : made.error());
        pipeline = std::move(made).value();
        appsrc = gst::element(pipeline.get(), "src");
        appsink = gst::element(pipeline.get(), "sink");
        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    }
    ~SenderBranch() { gst_element_set_state(pipeline.get(), GST_STATE_NULL); }

    // The size in the caps of the first parsed access unit; nothing when none came out.
    std::optional<std::pair<int, int>> first_coded_size() {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(appsink.get()), 5 * GST_SECOND);
        if (!sample) return std::nullopt;
        const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        int w = 0, h = 0;
        gst_structure_get_int(s, "width", &w);
        gst_structure_get_int(s, "height", &h);
        gst_sample_unref(sample);
        return std::pair{w, h};
    }

    gst::ObjectPtr<GstElement> pipeline, appsrc, appsink;
};

TEST(SoftwareEncoding, EveryBitrateAndSizeGivesAccessUnits) {
    struct Case {
        int width, height;
        std::uint64_t max_bitrate;  // the publication's ceiling, kbps × 1000 as the session makes it
    };
    const Case cases[] = {
        {1280, 720, 16000ull * 1000},
        {1280, 720, 20000ull * 1000},
        {1280, 720, 4294967295ull * 1000},
        {640, 360, std::uint64_t{1} << 31},
        {2, 2, 2500000},
        {1, 1, 2500000},
        {16, 16, 2500000},
        {18, 2, 2500000},
        {3, 17, 4294967295ull * 1000},
        {641, 361, 2500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "×" + std::to_string(c.height) + " at " +
                     std::to_string(c.max_bitrate) + " bit/s");
        SenderBranch branch;
        gst::GstVideoSource source(static_cast<std::uint32_t>(c.width), static_cast<std::uint32_t>(c.height), true,
                                   false);
        VideoPublishOptions options;
        options.max_bitrate = c.max_bitrate;
        options.max_framerate = 1000;  // no frame is held back by the rate limit
        source.attach(branch.appsrc.get(), options);
        source.set_connected(true);
        const Picture picture(c.width, c.height);
        for (int i = 0; i < 3; ++i) {
            const Status sent = source.capture_video_frame(picture.frame(), (i + 1) * 33333);
            EXPECT_TRUE(sent.ok()) << sent.error();
        }
        EXPECT_GE(source.frames_encoded(), 1u);
        const auto coded = branch.first_coded_size();
        source.detach();
        if (!coded) {
            ADD_FAILURE() << "no access unit came out";
            continue;
        }
        // Each side even (an odd one is padded, not cut) and at least the encoder's smallest.
        EXPECT_EQ(coded->first, std::max(c.width + c.width % 2, H264Encoder::min_side));
        EXPECT_EQ(coded->second, std::max(c.height + c.height % 2, H264Encoder::min_side));
    }
}

TEST(SoftwareEncoding, BitrateIsKeptWithinTheLevelWhileRunning) {
    auto encoder = H264Encoder::create({320, 240, 30, 1000000, true, false});
    ASSERT_TRUE(encoder.ok()) << encoder.error();
    const Picture picture(320, 240);
    const std::pair<std::uint64_t, std::uint32_t> cases[] = {
        {std::uint64_t{4294967295} * 1000, H264Encoder::max_bitrate},
        {std::uint64_t{1} << 31, H264Encoder::max_bitrate},  // negative as a signed 32-bit number
        {17000000, H264Encoder::max_bitrate},
        {2500000, 2500000},
        {0, H264Encoder::min_bitrate},
    };
    for (const auto& [asked, used] : cases) {
        SCOPED_TRACE(asked);
        (*encoder)->set_bitrate(asked);
        EXPECT_EQ((*encoder)->config().bitrate, used);
        (*encoder)->force_key_frame();
        const auto out = (*encoder)->encode(picture.frame(), 33333);
        ASSERT_TRUE(out.ok()) << out.error();
        EXPECT_FALSE(out->annexb.empty());
    }
}

TEST(SoftwareEncoding, WhatCannotBeEncodedIsAnsweredAsAFailure) {
    EXPECT_FALSE(H264Encoder::create({0, 720, 30, 1000000, true, false}).ok());
    auto encoder = H264Encoder::create({320, 240, 30, 1000000, true, false});
    ASSERT_TRUE(encoder.ok());
    const Picture other(640, 480);
    EXPECT_FALSE((*encoder)->encode(other.frame(), 1).ok());

    // Through the source: the caller hears of a frame that no encoder takes.
    SenderBranch branch;
    gst::GstVideoSource source(0, 0, true, false);
    source.attach(branch.appsrc.get(), {});
    source.set_connected(true);
    const Picture none(0, 0);
    EXPECT_FALSE(source.capture_video_frame(none.frame(), 1).ok());
    source.detach();
}

}  // namespace
}  // namespace quorl::media

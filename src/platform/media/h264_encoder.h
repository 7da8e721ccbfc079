// The software H.264 encoder of the raw-frame path: libopenh264, constrained baseline, one
// slice, access units in Annex-B form, bitrate changeable while running, IDR on request.
//
// It takes any bitrate and any picture size: bitrates are brought within what level 3.1 allows
// (the level the offer announces), and pictures smaller than the encoder's smallest (or with an
// odd side) are sent on a black canvas it takes, so that a share with extreme settings still
// sends pictures.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/result.h"
#include "platform/media/media.h"

class ISVCEncoder;

namespace quorl::media {

struct H264EncoderConfig {
    int width = 0;   // of the frames given to encode()
    int height = 0;
    double fps = 30;
    std::uint32_t bitrate = 1000000;  // bit/s
    bool screen_content = true;
    bool allow_frame_skip = true;  // skip frames rather than exceed the bitrate
};

struct EncodedFrame {
    std::vector<std::uint8_t> annexb;  // empty when the encoder skipped the frame
    bool key_frame = false;
};

class H264Encoder {
public:
    // Level 3.1 baseline: 14000 × 1200 bit/s; libopenh264 refuses more.
    static constexpr std::uint32_t max_bitrate = 16800000;
    static constexpr std::uint32_t min_bitrate = 1000;
    // libopenh264 encodes no picture narrower or lower than one macroblock.
    static constexpr int min_side = 16;

    static std::uint32_t bounded_bitrate(std::uint64_t bitrate);

    // Fails when the size is not positive or the encoder refuses the settings.
    static Result<std::unique_ptr<H264Encoder>> create(const H264EncoderConfig& config);
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // The settings as asked, except the bitrate, which is the one in use.
    const H264EncoderConfig& config() const { return config_; }
    // The size of the pictures the encoder makes: the frames' size, each side even and at least
    // min_side.
    int coded_width() const { return coded_width_; }
    int coded_height() const { return coded_height_; }

    // The frame must have the configured size.
    Result<EncodedFrame> encode(const I420Frame& frame, std::int64_t timestamp_us);
    void force_key_frame();
    void set_bitrate(std::uint64_t bitrate);

private:
    H264Encoder(ISVCEncoder* encoder, const H264EncoderConfig& config, int coded_width, int coded_height);
    // The frame placed at the top left of the black canvas of the coded size.
    I420Frame on_canvas(const I420Frame& frame);

    ISVCEncoder* encoder_;
    H264EncoderConfig config_;
    int coded_width_;
    int coded_height_;
    std::vector<std::uint8_t> canvas_;  // the planes of a padded frame, only for small frames
};

}  // namespace quorl::media

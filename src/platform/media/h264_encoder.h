// The software H.264 encoder of the raw-frame path: libopenh264, constrained baseline, one
// slice, access units in Annex-B form, bitrate changeable while running, IDR on request.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/result.h"
#include "platform/media/media.h"

class ISVCEncoder;

namespace quorl::media {

struct H264EncoderConfig {
    int width = 0;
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
    static Result<std::unique_ptr<H264Encoder>> create(const H264EncoderConfig& config);
    ~H264Encoder();

    const H264EncoderConfig& config() const { return config_; }

    Result<EncodedFrame> encode(const I420Frame& frame, std::int64_t timestamp_us);
    void force_key_frame();
    void set_bitrate(std::uint32_t bitrate);

private:
    H264Encoder(ISVCEncoder* encoder, const H264EncoderConfig& config) : encoder_(encoder), config_(config) {}

    ISVCEncoder* encoder_;
    H264EncoderConfig config_;
};

}  // namespace quorl::media

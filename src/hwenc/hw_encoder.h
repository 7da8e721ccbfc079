// The hardware H.264 encoder of a share's hardware path: low-latency constant-bitrate screen video
// from NV12 frames of the stream size, encoded by the graphics card. The capture thread opens it,
// feeds it converted frames when it asks for input, collects the encoded access units, changes
// its bitrate, forces key frames and restarts it when a requested key frame does not come.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorl::hwenc {

using Clock = std::chrono::steady_clock;

// One frame as the encoder reads it: the Y plane (width × height bytes) followed by the
// interleaved U/V plane (width × height / 2 bytes), tight rows, BT.601 limited range.
struct Nv12Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> data;
};

// One collected output: an Annex-B access unit.
struct EncodedUnit {
    std::vector<std::uint8_t> data;
    std::uint64_t timestamp = 0;  // microseconds, as submitted; 0 when the output has none
    bool key = false;
};

struct HwEncoderParams {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
    std::uint32_t kbps = 0;
};

// One open encoder. Only the capture thread uses it.
class HwEncoder {
public:
    virtual ~HwEncoder() = default;

    // The encoder's name as the share label shows it ("H.264 (видеокарта)" when it has none).
    std::string name;
    std::uint32_t fps = 0;
    std::uint32_t bitrate = 0;  // current target, bit/s; starts at kbps × 1000
    // Whether the encoder takes settings while running (bitrate, forced key frames).
    bool codec_settings = false;
    // Input requests received and not yet answered; the thread submits a frame only while this is
    // above 0 and then lowers it by one.
    std::uint32_t need_input = 0;
    // Set by the thread when a key frame was requested and not yet delivered; every key frame the
    // encoder delivers clears it.
    std::optional<Clock::time_point> pending_key_request;
    // Time from a request to the key frame that answered it; taken by the thread's report.
    std::optional<Clock::duration> last_key_latency;

    // Asks for a key frame as the next output (codec settings only).
    virtual Status force_key_frame() = 0;
    // Changes the target bitrate; only on success does `bitrate` become `bps`.
    virtual Status set_bitrate(std::uint32_t bps) = 0;
    // Submits one frame with its time stamp and duration.
    virtual Status submit(const Nv12Frame& frame, std::chrono::microseconds timestamp, Clock::duration duration) = 0;
    // Collects everything the encoder has ready into `out`, counting its input requests, without
    // waiting. Key frames clear `pending_key_request`; when one was pending at the start of the
    // call, the first key frame of the call sets `last_key_latency` to `now` minus the request.
    // A key frame without its sequence parameter set gets the encoder's header in front.
    virtual Status collect(std::vector<EncodedUnit>& out, Clock::time_point now) = 0;
    // Ends the encoder; pending output is discarded. Never fails.
    virtual void close() = 0;
};

// Opens the hardware encoder for the stream: one candidate per render node whose driver offers
// H.264 encoding, the first that opens is used. Without any: "на видеокарте нет аппаратного
// кодировщика H.264".
Result<std::unique_ptr<HwEncoder>> open_hw_encoder(const HwEncoderParams& params);

inline Status encode_frame_hw(HwEncoder& encoder, std::vector<EncodedUnit>& out, Clock::time_point now) {
    return encoder.collect(out, now);
}

inline void close_hw_encoder(std::unique_ptr<HwEncoder> encoder) {
    if (encoder) encoder->close();
}

}  // namespace quorl::hwenc

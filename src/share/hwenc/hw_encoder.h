// The hardware H.264 encoder of the share's hardware path: the graphics card's encoder through
// VA, one candidate per render node whose driver offers H.264 encoding, set for low-latency
// constant-bitrate screen video. The capture thread opens it, hands it a converted picture from
// the NV12 pool whenever it has asked for one, collects the encoded access units, forces key
// frames and follows the bitrate targets; it also runs the key-frame watchdog with the pending
// request kept here.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "share/hwenc/nv12_pool.h"
#include "platform/vaenc/h264_encoder.h"

namespace quorl::hwenc {

using Clock = std::chrono::steady_clock;

// One encoded output: an Annex-B H.264 access unit, its timestamp in microseconds (0 when the
// encoder gave it none), and whether it is a key frame.
struct EncodedUnit {
    std::vector<std::uint8_t> data;
    std::uint64_t timestamp = 0;
    bool key = false;
};

// Where hardware encoders are looked for and run: the render nodes and the encoder engine.
struct HwDevice {
    vaenc::RenderNodeSource* nodes = nullptr;
    vaenc::EncoderEngine* engine = nullptr;

    // This machine's render nodes through GStreamer.
    static HwDevice system() { return {&vaenc::system_render_nodes(), &vaenc::gstreamer_engine()}; }
};

// One open encoder. Closed by close_hw_encoder or when it is destroyed.
struct HwEncoder {
    // The sequence and picture parameter sets of the stream, learnt from the encoder's output;
    // put in front of a key frame that comes without them. Empty until the encoder gave some.
    std::vector<std::uint8_t> header;
    // The driver's vendor string, or "H.264 (видеокарта)" when it gives none: the share's
    // encoder label.
    std::string name;
    // Set by the capture thread when a key frame was requested and not yet delivered; cleared
    // by every key frame.
    std::optional<Clock::time_point> pending_key_request;
    // Time from a request to the key frame that answered it; taken by the 10-second report.
    std::optional<Clock::duration> last_key_latency;
    // Input requests received and not yet answered.
    std::uint32_t need_input = 0;
    std::uint32_t fps = 0;
    // The current target bitrate, bit/s.
    std::uint32_t bitrate = 0;
    // The running encoder; empty once closed.
    std::unique_ptr<vaenc::H264Encoder> encoder;
};

// Opens the first render node's encoder that starts, for width x height at fps and kbps kbit/s.
// Failures: "Media Foundation: {}" (the media framework or its VA plugin is missing or unusable),
// "поиск кодировщика: {}" (the render nodes cannot be listed), "на видеокарте нет аппаратного
// кодировщика H.264", "кодировщик видеокарты не запустился: {}" (with the last candidate's error).
Result<HwEncoder> open_hw_encoder(const HwDevice& device, std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                  std::uint32_t kbps);

// Collects everything the encoder has ready into `units` without waiting and counts its input
// requests in `need_input`. A key frame answering a pending request sets `last_key_latency` to
// `now` minus the request. Fails with the encoder's error; units appended before stay in the
// list.
Status encode_frame_hw(HwEncoder& enc, std::vector<EncodedUnit>& units, Clock::time_point now = Clock::now());

// Hands one converted picture to the encoder, stamped `timestamp_us`, lasting one frame at the
// encoder's frame rate. Only while need_input is above 0, which it lowers by one.
Status submit_hw_frame(HwEncoder& enc, const Nv12Frame& frame, std::uint64_t timestamp_us);

// Asks the encoder for a key frame on the next picture; false when it refused. Recording the
// pending request is the caller's.
bool force_hw_key_frame(HwEncoder& enc);

// Sets the encoder's target bitrate (bit/s) while it runs; only when that succeeds `bitrate`
// becomes bps and the answer is true.
bool set_hw_bitrate(HwEncoder& enc, std::uint32_t bps);

// Ends the encoder; pending output is discarded, not drained. Never fails.
void close_hw_encoder(HwEncoder& enc);

// The unit as the thread hands it on: a key frame when is_key_unit says so; a unit carrying a
// sequence parameter set renews `header`; a key frame without one gets `header` in front.
EncodedUnit finish_unit(std::vector<std::uint8_t> data, std::uint64_t timestamp, bool clean_point,
                        std::vector<std::uint8_t>& header);

}  // namespace quorl::hwenc

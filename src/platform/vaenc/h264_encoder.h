// The graphics cards' H.264 encoders: the DRM render nodes with what their VA driver offers, and
// one running encoder through GStreamer's `va` plugin. An encoder runs on its own threads: the
// caller polls its events without waiting and hands it a picture only when it has asked for one,
// so its queue never grows. The engine opens any GStreamer H.264 encoder element by name, so the
// tests run a software element where a machine without a graphics card has no VA element; the
// render nodes are scripted in unit tests (FakeRenderNodes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorl::vaenc {

// One DRM render node ("/dev/dri/renderD128") and what its VA driver offers.
struct RenderNode {
    std::string path;
    bool h264_encode = false;  // the driver offers H.264 encoding
    std::string vendor;        // the driver's vendor string; empty when it gives none
    std::string element;       // the GStreamer element that encodes on this node; empty when none
};

class RenderNodeSource {
public:
    virtual ~RenderNodeSource() = default;
    // The machine's render nodes in the order of their numbers (none when the machine has no
    // graphics card); fails when the device folder cannot be read.
    virtual Result<std::vector<RenderNode>> render_nodes() = 0;
};

struct EncoderSettings {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
    std::uint32_t bitrate = 0;       // bit/s, constant bitrate
    std::uint32_t key_interval = 0;  // frames from one key frame to the next, at most
};

// One NV12 picture in memory: the Y plane and the half-height plane of interleaved U and V.
struct Nv12View {
    const std::uint8_t* y = nullptr;
    std::size_t y_stride = 0;
    const std::uint8_t* uv = nullptr;
    std::size_t uv_stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct EncoderEvent {
    enum class Kind { need_input, output };
    Kind kind = Kind::need_input;
    // Output only: one Annex-B access unit, its presentation time, and whether the encoder marked
    // it as decodable on its own.
    std::vector<std::uint8_t> data;
    std::optional<std::uint64_t> timestamp_us;
    bool clean_point = false;
};

// A running encoder. Destroying it stops it; output not yet taken is discarded, not drained.
class H264Encoder {
public:
    virtual ~H264Encoder() = default;

    // The oldest event, without waiting; none when there is none. Fails once the encoder has
    // failed, with its error.
    virtual Result<std::optional<EncoderEvent>> next_event() = 0;
    // Hands one picture (of the opened size) to the encoder; one per need_input event.
    virtual Status submit(const Nv12View& picture, std::uint64_t timestamp_us, std::uint64_t duration_us) = 0;
    // The next picture handed over is encoded as an IDR with its parameter sets.
    virtual Status force_key_frame() = 0;
    // Changes the target bitrate (bit/s) while running.
    virtual Status set_bitrate(std::uint32_t bps) = 0;
};

class EncoderEngine {
public:
    virtual ~EncoderEngine() = default;
    // Starts the media framework with its VA plugin; fails when either is missing or unusable.
    virtual Status start() = 0;
    // Opens the GStreamer H.264 encoder element `element` for NV12 pictures (BT.601, limited
    // range) with the settings: constant bitrate, no B-frames, low latency; the VA elements also
    // with the High profile.
    virtual Result<std::unique_ptr<H264Encoder>> open(const std::string& element, const EncoderSettings& settings) = 0;
};

// The render nodes under /dev/dri, asked through libva.
RenderNodeSource& system_render_nodes();
// GStreamer. Never destroyed.
EncoderEngine& gstreamer_engine();

}  // namespace quorl::vaenc

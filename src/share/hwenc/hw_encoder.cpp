/*
 * Finds and drives a hardware H.264 encoder. Opening starts the engine, keeps only render nodes
 * that report H.264 encoding and name an element, and returns the first one whose encoder opens.
 * encode_frame_hw drains the encoder's events without waiting. It counts input requests into
 * need_input and turns each output into an EncodedUnit through finish_unit, which keeps the latest
 * parameter sets in the encoder's header. submit_hw_frame spends one counted request per picture,
 * so events must be drained before any picture can be submitted.
 */
#include "share/hwenc/hw_encoder.h"

#include <algorithm>

#include "share/hwenc/nal.h"

namespace quorl::hwenc {

namespace {

constexpr const char* unnamed_encoder = "H.264 (видеокарта)";

// The product is taken in 64 bits because any kbps above 4294967 would overflow 32 bits. It is
// clamped to UINT32_MAX; for example, 5000 kbps becomes 5000000 bit/s.
std::uint32_t bits_per_second(std::uint32_t kbps) {
    const std::uint64_t bps = std::uint64_t{kbps} * 1000;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bps, UINT32_MAX));
}

Result<HwEncoder> open_candidate(const HwDevice& device, const vaenc::RenderNode& node, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t fps, std::uint32_t kbps) {
    vaenc::EncoderSettings settings;
    settings.width = width;
    settings.height = height;
    settings.fps = fps;
    settings.bitrate = bits_per_second(kbps);
    // A key interval of three seconds' worth of frames, e.g. 90 at 30 fps.
    settings.key_interval = fps * 3;
    auto encoder = device.engine->open(node.element, settings);
    // The engine's error passes on unchanged; open_hw_encoder keeps it as the last error.
    if (!encoder) return std::move(encoder).take_error();

    HwEncoder enc;
    enc.name = node.vendor.empty() ? unnamed_encoder : node.vendor;
    enc.fps = fps;
    enc.bitrate = settings.bitrate;
    enc.encoder = std::move(*encoder);
    return enc;
}

}  // namespace

Result<HwEncoder> open_hw_encoder(const HwDevice& device, std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                  std::uint32_t kbps) {
    // A share asked for 0 kbit/s gets the floor of the bitrate targets instead of an encoder
    // that picks its own bitrate.
    if (kbps == 0) kbps = 300;
    // The engine is started before the nodes are listed, so a framework that does not start fails
    // without asking the node source at all.
    if (Status started = device.engine->start(); !started) return fail("Media Foundation: " + started.error());
    auto nodes = device.nodes->render_nodes();
    if (!nodes) return fail("поиск кодировщика: " + nodes.error());

    std::vector<const vaenc::RenderNode*> candidates;
    for (const vaenc::RenderNode& node : *nodes)
        if (node.h264_encode && !node.element.empty()) candidates.push_back(&node);
    if (candidates.empty()) return fail("на видеокарте нет аппаратного кодировщика H.264");

    std::string last_error;
    // Candidates are tried in listed order and the first that opens wins. Each failure overwrites
    // last_error, so only the last candidate's message reaches the caller.
    for (const vaenc::RenderNode* node : candidates) {
        auto enc = open_candidate(device, *node, width, height, fps, kbps);
        if (enc) return enc;
        last_error = enc.error();
    }
    return fail("кодировщик видеокарты не запустился: " + last_error);
}

EncodedUnit finish_unit(std::vector<std::uint8_t> data, std::uint64_t timestamp, bool clean_point,
                        std::vector<std::uint8_t>& header) {
    EncodedUnit unit;
    unit.timestamp = timestamp;
    unit.key = is_key_unit(data, clean_point);
    const bool has_sps = has_nal_type(data, nal_sps);
    // The encoder's parameter sets can change (a new size or bitrate restarts its sequence);
    // the latest ones are what a later key frame without them needs.
    if (has_sps) header = parameter_sets(data);
    // The header is refreshed before this check, so a unit that brings its own SPS is never given
    // a second copy. With no header learnt yet, a key unit is passed on as it came.
    if (unit.key && !has_sps && !header.empty()) data.insert(data.begin(), header.begin(), header.end());
    unit.data = std::move(data);
    return unit;
}

Status encode_frame_hw(HwEncoder& enc, std::vector<EncodedUnit>& units, Clock::time_point now) {
    if (!enc.encoder) return fail("the encoder is closed (0x00000000)");
    // The request is copied before the loop because the first key unit resets pending_key_request.
    // Latency is measured only for the first key unit of this drain.
    const std::optional<Clock::time_point> requested = enc.pending_key_request;
    bool first_key = true;
    for (;;) {
        auto event = enc.encoder->next_event();
        if (!event) return std::move(event).take_error();
        // An empty event means nothing is ready: the drain ends with success instead of waiting.
        if (!*event) return {};
        if ((*event)->kind == vaenc::EncoderEvent::Kind::need_input) {
            // Input requests produce no unit; they are only counted for submit_hw_frame.
            ++enc.need_input;
            continue;
        }
        vaenc::EncoderEvent& out = **event;
        // An output without a timestamp is stamped 0.
        EncodedUnit unit = finish_unit(std::move(out.data), out.timestamp_us.value_or(0), out.clean_point, enc.header);
        if (unit.key) {
            enc.pending_key_request.reset();
            if (requested && first_key) enc.last_key_latency = now - *requested;
            first_key = false;
        }
        units.push_back(std::move(unit));
    }
}

Status submit_hw_frame(HwEncoder& enc, const Nv12Frame& frame, std::uint64_t timestamp_us) {
    if (!enc.encoder || enc.need_input == 0) return fail("the encoder has not asked for a picture (0x00000000)");
    // One frame's duration in whole microseconds, with fps 0 treated as 1. For example, 30 fps
    // gives 33333.
    const std::uint64_t duration_us = 1'000'000 / std::max<std::uint32_t>(enc.fps, 1);
    if (Status submitted = enc.encoder->submit(frame.view(), timestamp_us, duration_us); !submitted) return submitted;
    // The count is lowered only after a successful submit, so a failed submit leaves the request
    // open.
    --enc.need_input;
    return {};
}

bool force_hw_key_frame(HwEncoder& enc) { return enc.encoder && enc.encoder->force_key_frame().ok(); }

bool set_hw_bitrate(HwEncoder& enc, std::uint32_t bps) {
    if (!enc.encoder || !enc.encoder->set_bitrate(bps)) return false;
    enc.bitrate = bps;
    return true;
}

void close_hw_encoder(HwEncoder& enc) {
    enc.encoder.reset();
    // Zeroing need_input makes any later submit fail until a reopened encoder asks for input
    // again.
    enc.need_input = 0;
}

}  // namespace quorl::hwenc

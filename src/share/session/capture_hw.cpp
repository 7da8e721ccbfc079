// One frame of the hardware path: key-frame requests and the watchdog, the bitrate, the NV12
// conversion and the encoder's input and output.
#include <algorithm>
#include <chrono>

#include "core/text.h"
#include "share/session/capture_run.h"
#include "share/log/share_log.h"

namespace quorl::share::capture {
namespace {

using namespace std::chrono_literals;

constexpr Duration key_frame_patience = 500ms;

}  // namespace

Status CaptureRun::hardware_frame(std::unique_lock<std::mutex>& lock, bool key_requested, std::int64_t timestamp) {
    HwPipeline& hw = *hw_;
    if (key_requested) {
        if (!env_is_set("QUORL_SHARE_IGNORE_KEYREQ")) (void)hwenc::force_hw_key_frame(hw.encoder);
        if (!hw.encoder.pending_key_request) hw.encoder.pending_key_request = now();
        ++counters_.key_requests;
    }

    // An encoder that does not answer a key-frame request in time is replaced; the new one starts
    // with a key frame. Its bitrate follows the current one, within the share's bounds.
    if (hw.encoder.pending_key_request && now() - *hw.encoder.pending_key_request > key_frame_patience) {
        share_log_str("кодировщик не выдал запрошенный ключевой кадр за 0,5 с — перезапуск кодировщика");
        const std::uint32_t kbps = std::min(std::max(hw.encoder.bitrate / 1000, 300u), bounds_.kbps);
        auto reopened = env_.open_hw_encoder(stream_.width, stream_.height, stream_fps_, kbps);
        if (reopened) {
            hwenc::close_hw_encoder(hw.encoder);
            hw.encoder = std::move(reopened).value();
        } else {
            share_log("перезапуск кодировщика не удался: " + reopened.error());
        }
    }

    if (const auto update = video_->take_rate_update()) {
        const std::uint32_t target = bounded_target(*update, bounds_);
        if (bitrate_change_worth_it(target, hw.encoder.bitrate)) (void)hwenc::set_hw_bitrate(hw.encoder, target);
    }

    const gpu::BgraView picture{slot_->bgra.data(), static_cast<std::size_t>(slot_->width) * 4, slot_->width,
                                slot_->height};
    auto converted = gpu::convert_frame(hw.converter, hw.pool, hw.pool_index, picture);
    lock.unlock();
    if (!converted) return std::move(converted).take_error();
    const hwenc::Nv12Frame& frame = hw.pool[*converted];

    std::vector<hwenc::EncodedUnit> units;
    Status encoded = hwenc::encode_frame_hw(hw.encoder, units, now());
    if (encoded && hw.encoder.need_input > 0) {
        encoded = hwenc::submit_hw_frame(hw.encoder, frame, static_cast<std::uint64_t>(timestamp));
        if (encoded) encoded = hwenc::encode_frame_hw(hw.encoder, units, now());
    }
    if (!encoded) {
        // The units of this frame are lost; the pictures after them would refer to a missing one.
        if (!units.empty()) key_after_loss_ = true;
        return encoded;
    }
    for (const auto& unit : units) {
        if (unit.key) ++counters_.key_frames;
        video_->push_encoded_frame(unit.data, static_cast<std::int64_t>(unit.timestamp), stream_.width, stream_.height,
                                   unit.key);
        ++counters_.debug_delivered;
    }
    return {};
}

}  // namespace quorl::share::capture

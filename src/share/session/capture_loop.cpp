// The frame loop: wait for a new frame (or re-send the last one), pace, convert and hand over,
// count failures, and write the periodic lines.
#include <chrono>

#include "core/text.h"
#include "share/gpu/fit_size.h"
#include "share/session/capture_run.h"
#include "share/session/screen_ended.h"
#include "share/log/share_log.h"

namespace quorl::share::capture {
namespace {

using namespace std::chrono_literals;

constexpr Duration still_resend = 200ms;  // a still picture is sent again this often
constexpr Duration slot_wait = 20ms;
constexpr Duration empty_slot_pause = 10ms;
constexpr std::uint32_t failure_limit = 60;

}  // namespace

void CaptureRun::frame_loop() {
    // 0.9 / fps: a frame that arrives just early is not held back a whole interval.
    const Duration interval = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(0.9 / stream_fps_));
    t0_ = last_end_ = counters_.period_start = counters_.debug_start = now();
    if (stopping()) return;

    for (;;) {
        if (in_.room_gone && in_.room_gone()) {
            share_log_str("комната трансляции отключилась");
            in_.stop->store(true);
            emit_screen_ended(*in_.app, *ended_);
            return;
        }

        std::unique_lock lock(slot_->mu);
        bool key_requested = hw_ && std::exchange(key_after_loss_, false);
        while (slot_->seq == last_seq_) {
            if (now() - last_end_ >= still_resend || stopping()) break;
            if (hw_ && video_->take_keyframe_request()) {
                key_requested = true;
                break;
            }
            env_.clock->wait_for(slot_->cv, lock, slot_wait);
        }
        if (const Duration since = now() - last_end_; since < interval) {
            lock.unlock();
            env_.clock->sleep_for(interval - since);
            lock.lock();
        }
        if (hw_ && !key_requested && video_->take_keyframe_request()) key_requested = true;
        if (!slot_->has_frame_locked()) {
            lock.unlock();
            env_.clock->sleep_for(empty_slot_pause);
            if (stopping()) return;
            continue;
        }

        last_seq_ = slot_->seq;
        const TimePoint frame_start = now();
        const std::int64_t timestamp =
            std::chrono::duration_cast<std::chrono::microseconds>(frame_start - t0_).count() + 1000000;
        const Status done = hw_ ? hardware_frame(lock, key_requested, timestamp) : software_frame(lock, timestamp);
        if (lock.owns_lock()) lock.unlock();
        last_end_ = now();
        counters_.processing += last_end_ - frame_start;

        if (!done) {
            ++counters_.failure_run;
            ++counters_.errors;
            if (counters_.failure_run == 1 || counters_.failure_run % 30 == 0)
                share_log("ошибка кадра (" + std::to_string(counters_.failure_run) + " подряд): " + done.error());
            if (counters_.failure_run > failure_limit) {
                emit_screen_ended(*in_.app, *ended_);
                return;
            }
        } else {
            counters_.failure_run = 0;
        }
        ++counters_.frames;
        ++counters_.debug_frames;

        const TimePoint t = now();
        if (t - counters_.period_start >= 10s) {
            std::optional<Duration> latency;
            std::optional<std::uint32_t> bitrate;
            if (hw_) {
                latency = std::exchange(hw_->encoder.last_key_latency, std::nullopt);
                bitrate = hw_->encoder.bitrate;
            }
            share_log(ten_second_line(counters_, latency, bitrate));
            counters_.period_start = t;
            counters_.frames = counters_.key_requests = counters_.key_frames = counters_.errors = 0;
        }
        if (env_text("QUORL_DESKTOP_DEBUG") && t - counters_.debug_start >= 2s) {
            if (env_.debug_out) env_.debug_out(debug_line(counters_, t - counters_.debug_start, hw_ ? hw_->encoder.bitrate : 0));
            counters_.debug_start = t;
            counters_.debug_frames = counters_.debug_delivered = 0;
            counters_.processing = Duration::zero();
        }
        if (stopping()) return;
    }
}

Status CaptureRun::software_frame(std::unique_lock<std::mutex>& lock, std::int64_t timestamp) {
    const std::uint32_t w = slot_->width, h = slot_->height;
    // A still picture sent again is the one converted last time.
    if (converted_seq_ != slot_->seq) {
        converted_seq_ = 0;
        const desktop::Size fitted = gpu::fit_size(w, h, stream_.width, stream_.height);
        Status converted = gpu::bgra_to_i420_fitted(slot_->bgra.data(), static_cast<std::size_t>(w) * 4, w, h,
                                                    fitted.width, fitted.height, scaled_bgra_, i420_);
        if (!converted) return converted;  // the caller unlocks
        converted_seq_ = slot_->seq;
    }
    // The frame is converted out: the back end may write the next one while this one is encoded.
    lock.unlock();
    media::I420Frame frame{static_cast<int>(i420_.width()), static_cast<int>(i420_.height()),
                           i420_.y(),  i420_.u(), i420_.v(), i420_.stride_y(), i420_.stride_uv(), i420_.stride_uv()};
    // A frame the layer cannot encode is a failed frame: a run of them ends the share, so a share
    // never goes on sending nothing.
    if (auto encoded = video_->capture_video_frame(frame, timestamp); !encoded) return encoded;
    ++counters_.debug_delivered;
    return {};
}

}  // namespace quorl::share::capture

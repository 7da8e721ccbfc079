// The native video source: access units (or raw frames, encoded here with libopenh264) into the
// publisher's H.264 sender branch (appsrc ! h264parse ! rtph264pay). Frames are dropped while
// the source is not attached to a connected publication, and above the publication's maximum
// frame rate. Receivers' key-frame requests (PLI/FIR, as force-key-unit events at the appsrc)
// are collected; the bitrate estimate follows the receivers' loss reports.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/media/h264_encoder.h"
#include "platform/media/media.h"

namespace quorl::media::gst {

// The loss-based bitrate estimate: fraction lost above 10 % lowers it by half the loss at each
// report; below 2 % raises it by 5 % at most once a second; kept within [floor, ceiling], the
// floor being 300 kbit/s or the ceiling when that is lower.
class RateEstimate {
public:
    explicit RateEstimate(std::uint64_t ceiling);
    // Feeds one report; answers the new estimate when it changed.
    std::optional<std::uint64_t> on_report(double fraction_lost, std::chrono::steady_clock::time_point now);
    std::uint64_t value() const { return value_; }
    std::uint64_t ceiling() const { return ceiling_; }
    std::uint64_t floor() const { return floor_; }

private:
    std::uint64_t ceiling_;
    std::uint64_t floor_;
    std::uint64_t value_;
    std::optional<std::chrono::steady_clock::time_point> last_growth_;
};

class GstVideoSource final : public VideoSource {
public:
    GstVideoSource(std::uint32_t width, std::uint32_t height, bool screen_content, bool placeholder_frames);
    ~GstVideoSource() override;

    // Called by the room when the track's sender exists (before the transport is up).
    void attach(GstElement* appsrc, const VideoPublishOptions& options);
    // The publisher transport came up (or went down): from now on frames pass; a key frame first.
    void set_connected(bool connected);
    // One receiver report's fraction lost (0..1).
    void on_loss_report(double fraction_lost);
    void detach();

    Status capture_video_frame(const I420Frame& frame, std::int64_t timestamp_us) override;
    void push_encoded_frame(std::span<const std::uint8_t> annexb, std::int64_t timestamp_us, std::uint32_t width,
                            std::uint32_t height, bool key_frame) override;
    bool take_keyframe_request() override;
    std::optional<std::uint64_t> take_rate_update() override;

    std::uint32_t declared_width() const { return width_; }
    std::uint32_t declared_height() const { return height_; }

    // Counters for the statistics line.
    std::uint64_t frames_encoded() const { return frames_encoded_; }
    std::uint32_t sent_width() const { return sent_width_; }
    std::uint32_t sent_height() const { return sent_height_; }
    bool software() const { return software_; }
    std::uint64_t target_bitrate() const;
    // Frames sent in the last second.
    double frames_per_second();
    std::uint64_t bitrate_ceiling() const;

private:
    // Under mu_: true when a frame arriving now fits the maximum frame rate.
    bool frame_due_locked();
    void push_locked(const std::uint8_t* data, std::size_t size, bool key_frame);
    Status encode_locked(const I420Frame& frame, std::int64_t timestamp_us);
    void placeholder_loop();
    static GstPadProbeReturn on_upstream_event(GstPad* pad, GstPadProbeInfo* info, gpointer self);

    const std::uint32_t width_;
    const std::uint32_t height_;
    const bool screen_content_;

    mutable std::mutex mu_;
    GstElement* appsrc_ = nullptr;  // a reference while attached
    gulong probe_ = 0;
    double max_fps_ = 30;
    DegradationPreference degradation_ = DegradationPreference::balanced;
    std::optional<std::chrono::steady_clock::time_point> last_frame_;
    double frame_credit_ = 0;
    std::unique_ptr<H264Encoder> encoder_;
    bool force_idr_ = false;
    std::atomic<bool> force_idr_pending_{false};  // set from streaming threads
    std::optional<RateEstimate> rate_;
    std::optional<std::uint64_t> pending_rate_;
    bool real_frame_seen_ = false;
    std::deque<std::chrono::steady_clock::time_point> recent_frames_;

    std::atomic<bool> connected_{false};
    std::atomic<bool> keyframe_request_{false};
    std::atomic<bool> software_{false};
    std::atomic<std::uint64_t> frames_encoded_{0};
    std::atomic<std::uint32_t> sent_width_{0};
    std::atomic<std::uint32_t> sent_height_{0};

    std::condition_variable placeholder_cv_;
    bool stopping_ = false;
    std::thread placeholder_;
};

}  // namespace quorl::media::gst

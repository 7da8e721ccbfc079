/*
 * Feeds H.264 video into a GStreamer appsrc element, either as Annex B frames encoded elsewhere or
 * as raw I420 frames this class encodes itself, and adapts the bitrate from loss reports.
 * RateEstimate lowers the rate on heavy loss and raises it at most once a second on light loss,
 * kept between a floor and the publish ceiling. Changed rates wait in pending_rate_ for the
 * encoder or for take_rate_update. attach and set_connected(true) must both happen before any
 * frame is sent. Both paths pass the frame-rate bucket and push_locked under mu_, and key-frame
 * requests from upstream, drops and reconnection gather in keyframe_request_ and the IDR flags.
 */
#include "platform/media/gst/video_source.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video-event.h>

#include <algorithm>
#include <vector>

namespace quorl::media::gst {

namespace {
constexpr std::uint64_t estimate_floor = 300000;
constexpr auto placeholder_interval = std::chrono::milliseconds(100);
}  // namespace

// The floor takes the smaller value because clamp needs floor <= ceiling; with a ceiling of 200000
// the estimate can never move. It starts at the ceiling.
RateEstimate::RateEstimate(std::uint64_t ceiling)
    : ceiling_(ceiling), floor_(std::min(ceiling, estimate_floor)), value_(ceiling) {}

// Returns the new rate only when it changed. With value 1000000 and loss 0.2 the next value is
// 1000000 * (1 - 0.1) = 900000. Loss from 0.02 to 0.10 leaves next unchanged, so the call returns
// nullopt.
std::optional<std::uint64_t> RateEstimate::on_report(double fraction_lost, std::chrono::steady_clock::time_point now) {
    double next = static_cast<double>(value_);
    if (fraction_lost > 0.10) {
        next *= 1.0 - 0.5 * fraction_lost;
    } else if (fraction_lost < 0.02) {
        // Growth is per second, however often reports come.
        if (last_growth_ && now - *last_growth_ < std::chrono::seconds(1)) return std::nullopt;
        last_growth_ = now;
        next *= 1.05;
    }
    // At the ceiling a 5% rise clamps back to the same value and so reports nothing.
    const auto clamped = static_cast<std::uint64_t>(
        std::clamp(next, static_cast<double>(floor_), static_cast<double>(ceiling_)));
    if (clamped == value_) return std::nullopt;
    value_ = clamped;
    return value_;
}

GstVideoSource::GstVideoSource(std::uint32_t width, std::uint32_t height, bool screen_content, bool placeholder_frames)
    : width_(width), height_(height), screen_content_(screen_content) {
    // The thread starts last, so it sees every member already initialised.
    if (placeholder_frames) placeholder_ = std::thread([this] { placeholder_loop(); });
}

// stopping_ is set under mu_ so the loop cannot miss it between its check and its wait; the notify
// cuts the 100 ms wait short, and the join comes before detach because the loop pushes through
// appsrc_.
GstVideoSource::~GstVideoSource() {
    {
        std::lock_guard l(mu_);
        stopping_ = true;
    }
    placeholder_cv_.notify_all();
    if (placeholder_.joinable()) placeholder_.join();
    detach();
}

void GstVideoSource::attach(GstElement* appsrc, const VideoPublishOptions& options) {
    std::lock_guard l(mu_);
    // Holds its own reference, dropped in detach.
    appsrc_ = GST_ELEMENT(gst_object_ref(appsrc));
    // Zero or a negative value falls back to 30 fps.
    max_fps_ = options.max_framerate > 0 ? options.max_framerate : 30;
    degradation_ = options.degradation;
    // Each attach restarts the estimate at the new ceiling.
    rate_.emplace(options.max_bitrate);
    GstPad* pad = gst_element_get_static_pad(appsrc_, "src");
    // Catches events travelling up from downstream, such as force-key-unit requests.
    probe_ = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, &GstVideoSource::on_upstream_event, this, nullptr);
    gst_object_unref(pad);
}

void GstVideoSource::detach() {
    std::lock_guard l(mu_);
    // Cleared even with no appsrc, so both push paths stop at once.
    connected_ = false;
    if (!appsrc_) return;
    GstPad* pad = gst_element_get_static_pad(appsrc_, "src");
    gst_pad_remove_probe(pad, probe_);
    gst_object_unref(pad);
    gst_object_unref(appsrc_);
    appsrc_ = nullptr;
}

void GstVideoSource::set_connected(bool connected) {
    std::lock_guard l(mu_);
    if (connected && !connected_) {
        // Whatever was sent before went nowhere: the receiver needs a key frame first.
        force_idr_ = true;
        keyframe_request_ = true;
    }
    connected_ = connected;
}

void GstVideoSource::on_loss_report(double fraction_lost) {
    std::lock_guard l(mu_);
    if (!rate_) return;
    // Only changed rates are stored; an unchanged report keeps any rate still pending.
    if (auto changed = rate_->on_report(fraction_lost, std::chrono::steady_clock::now())) pending_rate_ = changed;
}

GstPadProbeReturn GstVideoSource::on_upstream_event(GstPad*, GstPadProbeInfo* info, gpointer self) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (event && gst_video_event_is_force_key_unit(event)) {
        auto* source = static_cast<GstVideoSource*>(self);
        // Runs on a streaming thread without mu_, so only the atomic flags are touched.
        source->keyframe_request_ = true;
        // The raw path answers the request itself; the mutex is not taken on a streaming thread.
        source->force_idr_pending_.store(true);
    }
    return GST_PAD_PROBE_OK;
}

// With max_fps 30 and 20 ms since the last call, credit grows by 0.6: from 0.5 to 1.1, so the
// frame passes and 0.1 is left. The cap of 2.0 allows at most two frames back to back. last_frame_
// moves on even when the frame is refused.
bool GstVideoSource::frame_due_locked() {
    // A leaky bucket: on average at most max_fps frames a second, while a late frame followed by
    // one on time (jitter) still passes.
    const auto now = std::chrono::steady_clock::now();
    if (!last_frame_) {
        frame_credit_ = 1;
    } else {
        const double elapsed = std::chrono::duration<double>(now - *last_frame_).count();
        frame_credit_ = std::min(2.0, frame_credit_ + elapsed * max_fps_);
    }
    last_frame_ = now;
    if (frame_credit_ < 1) return false;
    frame_credit_ -= 1;
    return true;
}

void GstVideoSource::push_locked(const std::uint8_t* data, std::size_t size, bool key_frame) {
    // Copies the bytes, so the caller may free its span; the push takes over the buffer.
    GstBuffer* buffer = gst_buffer_new_memdup(data, size);
    if (!key_frame) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buffer);
    frames_encoded_++;
    const auto now = std::chrono::steady_clock::now();
    // Keeps one second of send times for frames_per_second; front is valid because a time was just
    // added.
    recent_frames_.push_back(now);
    while (now - recent_frames_.front() > std::chrono::seconds(1)) recent_frames_.pop_front();
}

// The timestamp is ignored; the size recorded is the one the caller reports.
void GstVideoSource::push_encoded_frame(std::span<const std::uint8_t> annexb, std::int64_t, std::uint32_t width,
                                        std::uint32_t height, bool key_frame) {
    std::lock_guard l(mu_);
    if (!appsrc_ || !connected_) return;
    if (!frame_due_locked()) {
        // The deltas after a dropped frame would refer to a picture the receiver never got.
        keyframe_request_ = true;
        return;
    }
    sent_width_ = width;
    sent_height_ = height;
    push_locked(annexb.data(), annexb.size(), key_frame);
}

Status GstVideoSource::capture_video_frame(const I420Frame& frame, std::int64_t timestamp_us) {
    std::lock_guard l(mu_);
    // Stops the placeholder loop at its next check.
    real_frame_seen_ = true;
    return encode_locked(frame, timestamp_us);
}

Status GstVideoSource::encode_locked(const I420Frame& frame, std::int64_t timestamp_us) {
    software_ = true;
    if (!appsrc_ || !connected_ || !frame_due_locked()) return {};
    // A new frame size rebuilds the encoder, which drops any pending IDR demand.
    if (!encoder_ || encoder_->config().width != frame.width || encoder_->config().height != frame.height) {
        H264EncoderConfig config;
        config.width = frame.width;
        config.height = frame.height;
        config.fps = max_fps_;
        config.bitrate = H264Encoder::bounded_bitrate(rate_ ? rate_->value() : 1000000);
        config.screen_content = screen_content_;
        config.allow_frame_skip = degradation_ != DegradationPreference::maintain_framerate;
        auto made = H264Encoder::create(config);
        // The caller hears of it: a share whose frames cannot be encoded must not look alive.
        if (!made) return std::move(made).take_error();
        encoder_ = std::move(*made);
        force_idr_ = false;  // a new encoder starts with an IDR
        force_idr_pending_ = false;
    }
    // pending_rate_ stays set until take_rate_update clears it, so it is applied again on each
    // frame until then.
    if (pending_rate_) encoder_->set_bitrate(*pending_rate_);
    // exchange consumes the request raised by the pad probe.
    if (force_idr_ || force_idr_pending_.exchange(false)) {
        encoder_->force_key_frame();
        force_idr_ = false;
    }
    auto encoded = encoder_->encode(frame, timestamp_us);
    if (!encoded) return std::move(encoded).take_error();
    if (encoded->annexb.empty()) return {};  // skipped to keep the bitrate
    // The coded size is read from the encoder, not taken from the input frame.
    sent_width_ = static_cast<std::uint32_t>(encoder_->coded_width());
    sent_height_ = static_cast<std::uint32_t>(encoder_->coded_height());
    push_locked(encoded->annexb.data(), encoded->annexb.size(), encoded->key_frame);
    return {};
}

bool GstVideoSource::take_keyframe_request() { return keyframe_request_.exchange(false); }

std::optional<std::uint64_t> GstVideoSource::take_rate_update() {
    std::lock_guard l(mu_);
    return std::exchange(pending_rate_, std::nullopt);
}

std::uint64_t GstVideoSource::target_bitrate() const {
    std::lock_guard l(mu_);
    return rate_ ? rate_->value() : 0;
}

// Prunes times older than one second, so the count left is the frame rate over the last second.
double GstVideoSource::frames_per_second() {
    std::lock_guard l(mu_);
    const auto now = std::chrono::steady_clock::now();
    while (!recent_frames_.empty() && now - recent_frames_.front() > std::chrono::seconds(1)) recent_frames_.pop_front();
    return static_cast<double>(recent_frames_.size());
}

std::uint64_t GstVideoSource::bitrate_ceiling() const {
    std::lock_guard l(mu_);
    return rate_ ? rate_->ceiling() : 0;
}

void GstVideoSource::placeholder_loop() {
    // Rounds to even sizes for 4:2:0 chroma: 641x481 becomes 640x480 with 320x240 chroma planes. U
    // and V share one buffer since both hold the same 128.
    const int w = static_cast<int>(width_ & ~1u), h = static_cast<int>(height_ & ~1u);
    std::vector<std::uint8_t> y(static_cast<std::size_t>(w) * h, 16), uv(static_cast<std::size_t>(w / 2) * (h / 2), 128);
    const I420Frame black{w, h, y.data(), uv.data(), uv.data(), w, w / 2, w / 2};
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock l(mu_);
    while (!stopping_ && !real_frame_seen_) {
        // A failure here shows again at the first real frame, whose caller hears of it.
        (void)encode_locked(black, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() + 1);
        placeholder_cv_.wait_for(l, placeholder_interval);
    }
}

}  // namespace quorl::media::gst

// Fakes at the capture thread's edges: a back end whose frames the test schedules on the manual
// clock, a video source that records what it is given, and a hardware encoder that follows a
// script.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hwenc/hw_encoder.h"
#include "platform/desktop/capture.h"
#include "platform/desktop/fake_capture.h"
#include "platform/media/media.h"

namespace quorl::share::testing {

// A capture back end driven by a shared Script. open reports the scripted size, or fails when the
// size is empty. start fails with the scripted message or records the target. stop only counts its
// calls. The test keeps its own pointer to the script, so it can set the script beforehand and
// read afterwards what the back end recorded.
class ScriptedBackend final : public desktop::CaptureBackend {
public:
    struct Script {
        std::optional<desktop::Size> size = desktop::Size{1920, 1080};  // nothing: the source is gone
        std::optional<std::string> start_failure;
        // Filled by the back end.
        std::optional<desktop::CaptureSource> opened;
        std::optional<desktop::CaptureTarget> target;
        int stops = 0;
    };
    explicit ScriptedBackend(std::shared_ptr<Script> s) : s_(std::move(s)) {}

    Result<desktop::Size> open(const desktop::CaptureSource& source) override {
        // The source is recorded before the size check, so a failed open can still be inspected.
        s_->opened = source;
        if (!s_->size) return fail("no such window");
        return *s_->size;
    }
    Status start(desktop::CaptureTarget target) override {
        if (s_->start_failure) return fail(*s_->start_failure);
        s_->target = std::move(target);
        return {};
    }
    void stop() override { ++s_->stops; }

private:
    std::shared_ptr<Script> s_;
};

// Writes a w × h frame of one grey level into the slot.
inline void write_frame(desktop::FrameSlot& slot, std::uint32_t w, std::uint32_t h, std::uint8_t level) {
    // Every byte is set to the level, alpha included; the row stride is w * 4.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, level);
    slot.write(px.data(), static_cast<std::size_t>(w) * 4, w, h);
}

// A video source that records, under its mutex, each raw frame with the first byte of its Y plane
// and each encoded unit. The test sets key_request and rate_update directly, and each take returns
// its value once and then clears it.
class RecordingVideoSource final : public media::VideoSource {
public:
    struct Raw {
        int width, height;
        std::int64_t timestamp_us;
        std::uint8_t y0;
    };
    struct Unit {
        std::int64_t timestamp_us;
        std::uint32_t width, height;
        bool key;
    };

    void capture_video_frame(const media::I420Frame& f, std::int64_t ts) override {
        std::lock_guard l(mu);
        raw.push_back({f.width, f.height, ts, f.y[0]});
    }
    void push_encoded_frame(std::span<const std::uint8_t>, std::int64_t ts, std::uint32_t w, std::uint32_t h,
                            bool key) override {
        std::lock_guard l(mu);
        units.push_back({ts, w, h, key});
    }
    bool take_keyframe_request() override {
        std::lock_guard l(mu);
        return std::exchange(key_request, false);
    }
    std::optional<std::uint64_t> take_rate_update() override {
        std::lock_guard l(mu);
        return std::exchange(rate_update, std::nullopt);
    }

    std::mutex mu;
    std::vector<Raw> raw;
    std::vector<Unit> units;
    bool key_request = false;
    std::optional<std::uint64_t> rate_update;
};

// The script and the record of every encoder one share opens.
struct HwScript {
    std::deque<std::optional<std::string>> open_failures;  // one entry per open; nothing: opens
    // Filled by the encoder side as the share runs, so the test can compare opens, closes, forced
    // key frames and bitrate changes.
    std::vector<hwenc::HwEncoderParams> opened;
    int closed = 0;
    int forced = 0;
    std::vector<std::uint32_t> bitrates_set;
    bool codec_settings = true;
    bool answers_forced_keys = true;  // false: a forced key frame never comes
    std::optional<std::string> collect_failure;   // every collect fails
    int fail_next_collects_after_output = 0;      // collects that produce a unit and then fail
};

// An encoder that follows an HwScript. Submitted timestamps queue up, and each collect turns every
// queued one into a unit. A unit is a key frame when it is the first ever, or the first after
// force_key_frame while answers_forced_keys is set.
class FakeHwEncoder final : public hwenc::HwEncoder {
public:
    FakeHwEncoder(std::shared_ptr<HwScript> s, const hwenc::HwEncoderParams& p) : s_(std::move(s)) {
        name = "Fake H.264";
        fps = p.fps;
        // kbps to bps: 2500 becomes 2500000.
        bitrate = p.kbps * 1000;
        codec_settings = s_->codec_settings;
    }
    Status force_key_frame() override {
        ++s_->forced;
        force_ = true;
        return {};
    }
    Status set_bitrate(std::uint32_t bps) override {
        s_->bitrates_set.push_back(bps);
        return {};
    }
    Status submit(const hwenc::Nv12Frame&, std::chrono::microseconds ts, hwenc::Clock::duration) override {
        queued_.push_back(ts);
        return {};
    }
    Status collect(std::vector<hwenc::EncodedUnit>& out, hwenc::Clock::time_point now) override {
        if (s_->collect_failure) return fail(*s_->collect_failure);
        const auto pending_at_start = pending_key_request;
        bool latency_set = false;
        while (!queued_.empty()) {
            // A forced key frame is only answered when the script allows it; otherwise force_
            // stays set and no key follows.
            const bool key = first_ || (force_ && s_->answers_forced_keys);
            first_ = false;
            if (key) force_ = false;
            // Each unit is a 4-byte start code plus one NAL header byte (0x65 for a key frame,
            // 0x41 otherwise), stamped with its submit time in microseconds.
            out.push_back({{0, 0, 0, 1, static_cast<std::uint8_t>(key ? 0x65 : 0x41)},
                           static_cast<std::uint64_t>(queued_.front().count()), key});
            queued_.pop_front();
            if (key) {
                // The latency runs from the request that was pending when collect began up to now,
                // and is set once per collect by the first key unit.
                if (pending_at_start && !latency_set) {
                    last_key_latency = now - *pending_at_start;
                    latency_set = true;
                }
                pending_key_request.reset();
            }
        }
        // The units already placed in out stay there even though this call reports failure.
        if (!out.empty() && s_->fail_next_collects_after_output > 0) {
            --s_->fail_next_collects_after_output;
            return fail("выход кодировщика (0x80004005)");
        }
        // Every successful collect leaves need_input at 1 or more.
        if (need_input == 0) need_input = 1;
        return {};
    }
    void close() override { ++s_->closed; }

private:
    std::shared_ptr<HwScript> s_;
    std::deque<std::chrono::microseconds> queued_;
    // Makes the first unit collected a key frame.
    bool first_ = true;
    bool force_ = false;
};

}  // namespace quorl::share::testing

// Fakes at the capture thread's edges: a back end whose frames the test schedules on the manual
// clock, a video source that records what it is given, and a hardware encoder engine that
// follows a script.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "share/hwenc/hw_encoder.h"
#include "platform/desktop/capture.h"
#include "platform/desktop/fake_capture.h"
#include "platform/media/media.h"
#include "platform/vaenc/h264_encoder.h"

namespace quorl::share::testing {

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
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, level);
    slot.write(px.data(), static_cast<std::size_t>(w) * 4, w, h);
}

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

    Status capture_video_frame(const media::I420Frame& f, std::int64_t ts) override {
        std::lock_guard l(mu);
        raw.push_back({f.width, f.height, ts, f.y[0]});
        if (encode_failure) return fail(*encode_failure);
        return {};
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
    std::optional<std::string> encode_failure;  // every raw frame fails with it
};

// What one encoder was opened with.
struct HwParams {
    std::uint32_t width = 0, height = 0, fps = 0, kbps = 0;
};

// The script and the record of every encoder one share opens.
struct HwScript {
    std::deque<std::optional<std::string>> open_failures;  // one entry per open; nothing: opens
    std::vector<HwParams> opened;
    int closed = 0;
    int forced = 0;
    std::vector<std::uint32_t> bitrates_set;
    bool answers_forced_keys = true;  // false: a forced key frame never comes
    std::optional<std::string> collect_failure;   // every event poll fails
    int fail_next_collects_after_output = 0;      // polls that fail right after an output
};

// The running encoder under the real hwenc::HwEncoder: asks for one picture at a time and answers
// each with one access unit (an IDR for the first and for a forced key frame).
class FakeH264Encoder final : public vaenc::H264Encoder {
public:
    explicit FakeH264Encoder(std::shared_ptr<HwScript> s) : s_(std::move(s)) { events_.push_back(need_input()); }
    ~FakeH264Encoder() override { ++s_->closed; }

    Result<std::optional<vaenc::EncoderEvent>> next_event() override {
        if (s_->collect_failure) return fail(*s_->collect_failure);
        if (after_output_ && s_->fail_next_collects_after_output > 0) {
            after_output_ = false;
            --s_->fail_next_collects_after_output;
            return fail("выход кодировщика (0x80004005)");
        }
        if (events_.empty()) return std::optional<vaenc::EncoderEvent>();
        vaenc::EncoderEvent e = std::move(events_.front());
        events_.pop_front();
        after_output_ = e.kind == vaenc::EncoderEvent::Kind::output;
        return std::optional<vaenc::EncoderEvent>(std::move(e));
    }
    Status submit(const vaenc::Nv12View&, std::uint64_t timestamp_us, std::uint64_t) override {
        const bool key = first_ || (force_ && s_->answers_forced_keys);
        first_ = false;
        if (key) force_ = false;
        vaenc::EncoderEvent out;
        out.kind = vaenc::EncoderEvent::Kind::output;
        out.data = {0, 0, 0, 1, static_cast<std::uint8_t>(key ? 0x65 : 0x41)};
        out.timestamp_us = timestamp_us;
        out.clean_point = key;
        events_.push_back(std::move(out));
        events_.push_back(need_input());
        return {};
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

private:
    static vaenc::EncoderEvent need_input() { return {}; }

    std::shared_ptr<HwScript> s_;
    std::deque<vaenc::EncoderEvent> events_;
    bool first_ = true;
    bool force_ = false;
    bool after_output_ = false;
};

// An encoder as hwenc::open_hw_encoder gives it, running on the fake.
inline Result<hwenc::HwEncoder> open_fake_hw_encoder(const std::shared_ptr<HwScript>& s, const HwParams& p) {
    s->opened.push_back(p);
    if (!s->open_failures.empty()) {
        auto f = s->open_failures.front();
        s->open_failures.pop_front();
        if (f) return fail(*f);
    }
    hwenc::HwEncoder enc;
    enc.name = "Fake H.264";
    enc.fps = p.fps;
    enc.bitrate = p.kbps * 1000;
    enc.encoder = std::make_unique<FakeH264Encoder>(s);
    return enc;
}

}  // namespace quorl::share::testing

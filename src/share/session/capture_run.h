// The state of one capture-and-encode thread, shared by the files that make up its body (start,
// frame loop, hardware path, report lines). Internal to the share library.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "share/gpu/converter.h"
#include "share/gpu/frame_convert.h"
#include "share/session/capture_thread.h"

namespace quorl::share::capture {

using Clock = desktop::CaptureClock;
using Duration = Clock::duration;
using TimePoint = Clock::time_point;

// The hardware path: the open encoder and the NV12 frames it reads, converted into in turn by
// the converter of the current frame size.
struct HwPipeline {
    hwenc::HwEncoder encoder;
    hwenc::Nv12Pool pool;
    std::size_t pool_index = 0;
    std::optional<gpu::Converter> converter;
};

// The counters of the 10-second report and of the debug line.
struct LoopCounters {
    std::uint32_t frames = 0, key_requests = 0, key_frames = 0, errors = 0;
    std::uint32_t failure_run = 0;
    std::uint32_t debug_frames = 0, debug_delivered = 0;
    Duration processing{};
    TimePoint period_start, debug_start;
};

// Texts of the report lines.
std::string ten_second_line(const LoopCounters& c, std::optional<Duration> key_latency, std::optional<std::uint32_t> bitrate);
std::string debug_line(const LoopCounters& c, Duration elapsed, std::uint32_t encoder_bitrate);

class CaptureRun {
public:
    CaptureRun(CaptureInputs in, CaptureEnv env) : in_(std::move(in)), env_(std::move(env)) {}
    void run();

private:
    // Start steps up to the report; false when the thread ends there (a start failure).
    bool start();
    void start_failure(const std::string& reason);
    // After the source arrived: the back end runs; false when it could not start.
    bool start_capture();
    void frame_loop();
    void finish();

    // One frame of each path, with the slot locked on entry; both unlock it.
    Status software_frame(std::unique_lock<std::mutex>& slot_lock, std::int64_t timestamp_us);
    Status hardware_frame(std::unique_lock<std::mutex>& slot_lock, bool key_requested, std::int64_t timestamp_us);
    void close_hw();

    TimePoint now() { return env_.clock->now(); }
    bool stopping() const { return in_.stop->load(); }

    CaptureInputs in_;
    CaptureEnv env_;

    // Chosen at the start.
    std::unique_ptr<desktop::CaptureBackend> backend_;
    desktop::CaptureSource source_;
    std::string method_;
    desktop::Size source_size_, stream_;
    std::uint32_t stream_fps_ = 0;
    BitrateBounds bounds_;
    std::optional<HwPipeline> hw_;

    // From the source's arrival on.
    VideoSourceRef video_;
    std::shared_ptr<desktop::FrameSlot> slot_;
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);

    // Frame loop.
    std::uint64_t last_seq_ = 0;
    TimePoint t0_, last_end_;
    LoopCounters counters_;
    bool key_after_loss_ = false;
    gpu::I420Buffer i420_;
    std::vector<std::uint8_t> scaled_bgra_;  // the frame fitted to the stream before conversion
    std::uint64_t converted_seq_ = 0;        // the slot frame that i420_ holds (0: none)
};

}  // namespace quorl::share::capture

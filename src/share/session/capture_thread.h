// The capture-and-encode thread of a share: opens the shared monitor or window, chooses the
// capture back end and the encoding path, reports the stream size to the session, waits for the
// published track's video source, then paces frames into it until it is told to stop or the
// source goes away. Everything it has to say after its start goes to the share log.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "share/hwenc/hw_encoder.h"
#include "platform/app_handle/app_handle.h"
#include "platform/desktop/capture.h"
#include "platform/media/media.h"
#include "share/session/oneshot.h"
#include "share/session/share_args.h"

namespace quorl::share {

// The thread's one start report to the session.
struct StartReady {
    std::optional<std::string> hw_encoder;  // the hardware encoder's name (hardware path only)
    std::optional<std::string> hw_error;    // why the hardware path was tried and not taken
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
};
struct StartFailed {
    std::string text;
};
using StartReport = std::variant<StartReady, StartFailed>;

using VideoSourceRef = std::shared_ptr<media::VideoSource>;
// Opens the hardware encoder for width × height at fps and kbps kbit/s (hwenc::open_hw_encoder).
using HwEncoderOpener =
    std::function<Result<hwenc::HwEncoder>(std::uint32_t width, std::uint32_t height, std::uint32_t fps, std::uint32_t kbps)>;

// What the thread works with besides its inputs: replaced by fakes in tests.
struct CaptureEnv {
    desktop::CaptureBackends backends;
    HwEncoderOpener open_hw_encoder;
    std::shared_ptr<desktop::CaptureClock> clock;
    std::function<void(std::string_view)> debug_out;  // the debug statistics line
};

// The desktop's back ends, the hardware encoder, the steady clock and standard error.
CaptureEnv default_capture_env();

struct CaptureInputs {
    OneShotSender<StartReport> report_tx;
    OneShotReceiver<VideoSourceRef> source_rx;
    AppHandle* app = nullptr;  // emits "screen_ended"; outlives every share
    StartArgs args;
    std::shared_ptr<std::atomic<bool>> stop;
    std::uint32_t fps = 30;  // already within 5..60
    // True once the share's room is finally disconnected: the share then ends as when its source
    // goes away. Not set: never.
    std::function<bool()> room_gone;
};

// The thread body.
void capture_thread(CaptureInputs in, CaptureEnv env);

// --- rules the thread follows, exposed for their tables ---------------------------------------

// The bitrate bounds of a share. A `kbps` of 0 counts as the 300 kbit/s floor; kbps × 1000
// saturates at 2^32 - 1.
struct BitrateBounds {
    std::uint32_t kbps = 0;       // the ceiling in kbit/s, as the encoder is opened with it
    std::uint32_t max_bps = 0;
    std::uint32_t floor_bps = 0;
};
BitrateBounds bitrate_bounds(std::uint32_t kbps);

// The bitrate a rate target leads to: below the floor 300 kbit/s, then never above the ceiling.
std::uint32_t bounded_target(std::uint64_t target, const BitrateBounds& bounds);

// Whether a new target differs from the current bitrate by more than 5 %.
bool bitrate_change_worth_it(std::uint32_t target, std::uint32_t current);

}  // namespace quorl::share

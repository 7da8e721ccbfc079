// Capture of programs' sound from a PulseAudio server, and the server probe.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/audio_system.h"

namespace quorl::audio::pulse {

// Connects to the server (the session's own when none), starts one monitor stream for every
// sink-input of the target, and keeps following sink-inputs that appear or move. Fails when the
// server cannot be reached or does not answer within `timeout`.
Result<std::unique_ptr<LoopbackCapture>> start_capture(const std::optional<std::string>& server, LoopbackTarget target,
                                                       proc::ProcessSource& processes, std::chrono::milliseconds timeout);

// True when the server accepts a connection within `timeout`.
bool probe_server(const std::optional<std::string>& server, std::chrono::milliseconds timeout);

}  // namespace quorl::audio::pulse

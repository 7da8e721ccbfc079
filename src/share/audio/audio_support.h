// Whether a share can carry sound on this desktop, and whose sound a window share carries.
#pragma once

#include <cstdint>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/result.h"
#include "platform/audio/audio_system.h"
#include "platform/desktop/desktop.h"

namespace quorl::share {

// True when the environment variable QUORL_SHARE_LEGACY is not set (any value, the empty one
// included, counts as set) and the audio server answers within 1 s. Blocks up to that second:
// call it on the blocking pool (loopback_audio_supported_async).
bool loopback_audio_supported(audio::AudioSystem& audio);

// The same check run on the task runtime's blocking pool, with the session's audio server.
boost::asio::awaitable<bool> loopback_audio_supported_async();

// The process that owns the window; fails when the window is gone or names no process.
Result<std::uint32_t> window_process_id(desktop::Desktop& desktop, desktop::Handle window);

}  // namespace quorl::share

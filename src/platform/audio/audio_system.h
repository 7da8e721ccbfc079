// The audio facility: the sound that programs play, captured on its way to the speakers, for the
// share's audio. On Linux this is the PulseAudio server of the session (PipeWire's PulseAudio
// server included): one monitor stream per playing stream (sink-input) of the chosen programs,
// mixed here into one stream. Unit tests use FakeAudioSystem.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorl::proc {
class ProcessSource;
}

namespace quorl::audio {

// Captured sound: 32-bit little-endian float samples, 2 interleaved channels, 48000 Hz.
inline constexpr std::uint32_t sample_rate = 48000;
inline constexpr std::uint32_t channel_count = 2;
inline constexpr std::size_t bytes_per_frame = 4 * channel_count;
// Sound is delivered in chunks of 10 ms.
inline constexpr std::size_t chunk_frames = sample_rate / 100;
inline constexpr std::size_t chunk_bytes = chunk_frames * bytes_per_frame;

enum class LoopbackMode {
    include_tree,  // the target process and every process it started, directly or not
    exclude_tree,  // every program but the target process and the processes it started
};

struct LoopbackTarget {
    std::uint32_t pid = 0;
    LoopbackMode mode = LoopbackMode::include_tree;
    bool operator==(const LoopbackTarget&) const = default;
};

// A running capture; destroying it stops capturing. Use it from one thread at a time.
class LoopbackCapture {
public:
    virtual ~LoopbackCapture() = default;

    // Waits at most `timeout` for captured sound and appends all that is there to `out`, in whole
    // 10 ms chunks. Returning with nothing appended is no failure: nothing of the target plays.
    // Fails once the capture has broken (the audio server went away), after the sound captured
    // before the break has been delivered.
    virtual Status read(std::vector<std::uint8_t>& out, std::chrono::milliseconds timeout) = 0;
};

class AudioSystem {
public:
    virtual ~AudioSystem() = default;

    // True when the audio server answers within `timeout`.
    virtual bool server_answers(std::chrono::milliseconds timeout) = 0;

    // Starts capturing what the target's programs play, streams that start later included. Fails
    // when the audio server cannot be reached.
    virtual Result<std::unique_ptr<LoopbackCapture>> start_loopback(LoopbackTarget target) = 0;
};

// The audio server of the user's session. Never destroyed: capture threads may run until the
// process ends.
AudioSystem& system_audio();

// The PulseAudio server named by `server` (PulseAudio's server string, e.g. "unix:/path/native"),
// or the session's own when none; sink-inputs are matched to programs through `processes`.
std::unique_ptr<AudioSystem> pulse_audio_system(std::optional<std::string> server, proc::ProcessSource& processes);

// Whether a playing stream of the process `stream_pid` belongs to the target's sound. A stream
// that names no process is foreign: captured when everything but the target is asked for, never
// when only the target is.
bool captures_stream(const LoopbackTarget& target, std::optional<std::uint32_t> stream_pid,
                     proc::ProcessSource& processes);

}  // namespace quorl::audio

// The loopback-audio thread of a share: captures the target's sound and feeds it, as 10 ms
// frames of 16-bit stereo, to the share's audio source until the share's audio stop flag is set
// or the capture fails.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/result.h"
#include "platform/audio/audio_system.h"
#include "share/audio/share_audio_sink.h"

namespace quorl::share {

// Whose sound a share carries: for a window share (`window` true) the window owner's process
// tree, for a screen share everything but the process tree of `pid` (the program itself).
struct AudioTarget {
    std::uint32_t pid = 0;
    bool window = false;
};

audio::LoopbackTarget loopback_target(const AudioTarget& target);

// The thread's body. Checks `stop` at least every 200 ms and then ends without a word; a capture
// that cannot start or breaks writes the share log line "звук трансляции: {}" with the reason and
// ends, the share going on without sound.
void loopback_audio_thread(audio::AudioSystem& audio, ShareAudioSink& sink, const std::atomic<bool>& stop,
                           AudioTarget target);

// A started loopback thread. It runs detached and ends by itself; ended() turns true once it has
// (stopped, or its capture failed), so switching the sound on again can start a new one.
class LoopbackThread {
public:
    bool ended() const { return ended_->load(); }

private:
    friend Result<LoopbackThread> start_loopback_audio_thread(audio::AudioSystem&, std::shared_ptr<ShareAudioSink>,
                                                              std::shared_ptr<const std::atomic<bool>>, AudioTarget);
    explicit LoopbackThread(std::shared_ptr<const std::atomic<bool>> ended) : ended_(std::move(ended)) {}
    std::shared_ptr<const std::atomic<bool>> ended_;
};

// Starts the body on a thread of its own (not joined). Fails only when the system refuses a
// thread.
Result<LoopbackThread> start_loopback_audio_thread(audio::AudioSystem& audio, std::shared_ptr<ShareAudioSink> sink,
                                                   std::shared_ptr<const std::atomic<bool>> stop, AudioTarget target);

}  // namespace quorl::share

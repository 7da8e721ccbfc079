// Where the loopback thread hands the share's sound: the native audio source of the published
// share-audio track (48000 Hz, 2 channels, a queue of 100 ms).
#pragma once

#include "core/result.h"
#include "share/audio/pcm_frames.h"

namespace quorl::share {

class ShareAudioSink {
public:
    virtual ~ShareAudioSink() = default;

    // Hands over one 10 ms frame and returns once the source has taken it: the loopback thread
    // blocks here while the source's queue is full. Called from the loopback thread only; a
    // failure is ignored there and the next frame follows.
    virtual Status capture_frame(const AudioFrame& frame) = 0;
};

}  // namespace quorl::share

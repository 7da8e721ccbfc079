// Mixes the captured streams of several programs into one stream of 10 ms chunks.
//
// The streams have no common clock: each arrives in fragments of its own size and at its own
// moments. Each stream has a FIFO. One stream is the clock: a chunk is mixed when the clock
// stream has it (with one chunk of slack while other streams play, so that streams whose
// fragments arrive a little after the clock's are not cut into silence); every stream that holds
// a whole chunk then gives it, a stream that does not is silent in that chunk and keeps what it
// has. No FIFO holds more than 50 ms: beyond that the oldest sound is dropped. When another
// stream has filled 50 ms (the clock stream's program paused, or its sound lags), that stream
// becomes the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/audio/audio_system.h"

namespace quorl::audio {

class StreamMixer {
public:
    using StreamId = std::uint32_t;

    // The most a stream's FIFO holds, and the most mixed sound waiting to be taken, in frames.
    static constexpr std::size_t bound_frames = 5 * chunk_frames;
    static constexpr std::size_t output_bound_frames = 50 * chunk_frames;

    // Adds captured bytes (float32 little-endian stereo) of one stream; a stream begins with its
    // first bytes. Bytes of an incomplete frame wait for the rest.
    void push(StreamId id, const std::uint8_t* data, std::size_t bytes);
    // Adds `bytes` of silence (a hole in a stream).
    void push_silence(StreamId id, std::size_t bytes);
    // Forgets a stream that ended, with what it still held.
    void remove(StreamId id);

    bool has_output() const { return !out_.empty(); }
    // Moves the mixed chunks to the end of `out` as float32 little-endian bytes.
    void take(std::vector<std::uint8_t>& out);

    std::size_t streams() const { return streams_.size(); }

private:
    struct Fifo {
        std::vector<float> samples;  // interleaved; the unread part begins at `head`
        std::size_t head = 0;
        std::uint8_t partial[bytes_per_frame] = {};
        std::size_t partial_bytes = 0;
        std::size_t frames() const { return (samples.size() - head) / channel_count; }
        void drop(std::size_t frames);
    };

    Fifo& stream(StreamId id);
    void after_push(StreamId id);
    void mix_ready();

    std::map<StreamId, Fifo> streams_;
    std::optional<StreamId> clock_;
    std::vector<float> out_;
};

}  // namespace quorl::audio

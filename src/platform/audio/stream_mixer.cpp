#include "platform/audio/stream_mixer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quorl::audio {

static_assert(std::endian::native == std::endian::little, "captured samples are little-endian floats");

void StreamMixer::Fifo::drop(std::size_t n) {
    head += std::min(n, frames()) * channel_count;
    // Compact once the read part outweighs the rest, so the buffer stays small.
    if (head >= samples.size() / 2) {
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
    }
}

StreamMixer::Fifo& StreamMixer::stream(StreamId id) {
    auto [it, added] = streams_.try_emplace(id);
    if (added && !clock_) clock_ = id;
    return it->second;
}

void StreamMixer::push(StreamId id, const std::uint8_t* data, std::size_t bytes) {
    Fifo& f = stream(id);
    // Complete a frame left over from the last fragment first.
    if (f.partial_bytes > 0) {
        const std::size_t take = std::min(bytes, bytes_per_frame - f.partial_bytes);
        std::memcpy(f.partial + f.partial_bytes, data, take);
        f.partial_bytes += take;
        data += take;
        bytes -= take;
        if (f.partial_bytes < bytes_per_frame) return;
        const std::size_t at = f.samples.size();
        f.samples.resize(at + channel_count);
        std::memcpy(f.samples.data() + at, f.partial, bytes_per_frame);
        f.partial_bytes = 0;
    }
    const std::size_t whole = bytes / bytes_per_frame * bytes_per_frame;
    const std::size_t at = f.samples.size();
    f.samples.resize(at + whole / sizeof(float));
    std::memcpy(f.samples.data() + at, data, whole);
    std::memcpy(f.partial, data + whole, bytes - whole);
    f.partial_bytes = bytes - whole;
    after_push(id);
}

void StreamMixer::push_silence(StreamId id, std::size_t bytes) {
    Fifo& f = stream(id);
    f.samples.resize(f.samples.size() + bytes / bytes_per_frame * channel_count, 0.0f);
    after_push(id);
}

void StreamMixer::after_push(StreamId id) {
    Fifo& f = streams_.at(id);
    if (f.frames() > bound_frames) f.drop(f.frames() - bound_frames);
    // The clock stream mixes whenever it can, so another stream that has filled its FIFO means the
    // clock has stalled (its program paused) or lags: that stream sets the pace from now on.
    if (clock_ && *clock_ != id && f.frames() >= bound_frames) clock_ = id;
    mix_ready();
}

void StreamMixer::remove(StreamId id) {
    streams_.erase(id);
    if (clock_ != id) return;
    // The fullest stream left takes over the clock.
    clock_.reset();
    std::size_t most = 0;
    for (const auto& [sid, f] : streams_) {
        if (!clock_ || f.frames() > most) {
            clock_ = sid;
            most = f.frames();
        }
    }
    mix_ready();
}

void StreamMixer::mix_ready() {
    if (!clock_) return;
    const Fifo& clock = streams_.at(*clock_);
    const std::size_t needed = streams_.size() > 1 ? 2 * chunk_frames : chunk_frames;
    constexpr std::size_t n = chunk_frames * channel_count;
    while (clock.frames() >= needed) {
        const std::size_t at = out_.size();
        out_.resize(at + n, 0.0f);
        float* dst = out_.data() + at;
        for (auto& [sid, f] : streams_) {
            if (f.frames() < chunk_frames) continue;  // silent in this chunk
            const float* src = f.samples.data() + f.head;
            for (std::size_t i = 0; i < n; ++i) dst[i] += src[i];
            f.drop(chunk_frames);
        }
    }
    if (out_.size() > output_bound_frames * channel_count)
        out_.erase(out_.begin(), out_.end() - static_cast<std::ptrdiff_t>(output_bound_frames * channel_count));
}

void StreamMixer::take(std::vector<std::uint8_t>& out) {
    if (out_.empty()) return;  // nothing mixed: an empty buffer has no address to copy from
    const std::size_t at = out.size();
    out.resize(at + out_.size() * sizeof(float));
    std::memcpy(out.data() + at, out_.data(), out_.size() * sizeof(float));
    out_.clear();
}

}  // namespace quorl::audio

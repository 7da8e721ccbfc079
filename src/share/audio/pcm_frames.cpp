/*
 * Turns captured little-endian float samples into 16-bit samples and slices the byte stream into
 * 3840-byte frames. PcmFramer keeps one byte vector plus a read offset. next_frame consumes from
 * the offset without erasing anything, and push compacts the consumed bytes away before appending.
 */
#include "share/audio/pcm_frames.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quorl::share {

std::int16_t float_to_s16(float sample) {
    if (std::isnan(sample)) return 0;
    // For example, 0.5 scales to 16383.5 and truncates to 16383. -1.5 clamps to -1 and gives
    // -32767, so -32768 never comes out.
    const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
    return static_cast<std::int16_t>(std::clamp(std::trunc(scaled), -32768.0f, 32767.0f));
}

void PcmFramer::push(std::span<const std::uint8_t> bytes) {
    // Drop what was taken before growing, so the queue holds little more than one frame.
    if (head_ > 0) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

std::optional<AudioFrame> PcmFramer::next_frame() {
    if (waiting_bytes() < captured_chunk_bytes) return std::nullopt;
    AudioFrame frame;
    const std::uint8_t* p = bytes_.data() + head_;
    for (std::size_t i = 0; i < frame.samples.size(); ++i, p += 4) {
        // The bytes are assembled as little-endian explicitly, so the result does not depend on
        // the host's byte order or the buffer's alignment.
        const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        frame.samples[i] = float_to_s16(std::bit_cast<float>(bits));
    }
    // Consumed bytes stay in bytes_ until the next push erases them.
    head_ += captured_chunk_bytes;
    return frame;
}

}  // namespace quorl::share

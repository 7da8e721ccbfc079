// Captured float sound turned into the frames the share's audio source takes: 10 ms of 16-bit
// stereo at 48 kHz.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorl::share {

// One outgoing frame: 960 interleaved signed 16-bit samples (2 channels of 480) at 48000 Hz.
struct AudioFrame {
    static constexpr std::uint32_t sample_rate = 48000;
    static constexpr std::uint32_t channels = 2;
    static constexpr std::size_t samples_per_channel = 480;
    std::array<std::int16_t, samples_per_channel * channels> samples{};
};

// The captured bytes that make one frame: 480 frames of 2 little-endian 32-bit floats.
inline constexpr std::size_t captured_chunk_bytes = AudioFrame::samples_per_channel * AudioFrame::channels * 4;

// One captured sample as a 16-bit sample: clamped to -1..1, scaled by 32767, truncated toward
// zero; NaN gives 0.
std::int16_t float_to_s16(float sample);

// A byte queue of captured sound that gives whole frames and keeps the rest for the next bytes.
class PcmFramer {
public:
    void push(std::span<const std::uint8_t> bytes);
    // The first frame when a whole one is waiting.
    std::optional<AudioFrame> next_frame();
    std::size_t waiting_bytes() const { return bytes_.size() - head_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t head_ = 0;
};

}  // namespace quorl::share

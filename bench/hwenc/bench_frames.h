// Captured-looking BGRA frames for the benchmarks: a gradient with blocks of detail that move
// from one frame to the next.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

inline std::vector<std::vector<std::uint8_t>> bench_frames(std::uint32_t w, std::uint32_t h, int count) {
    std::vector<std::vector<std::uint8_t>> frames;
    std::mt19937 rng(1);
    for (int n = 0; n < count; ++n) {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
                const bool detail = ((x + 8 * n) / 64 + y / 32) % 5 == 0;
                p[0] = static_cast<std::uint8_t>(x + n + (detail ? rng() % 32 : 0));
                p[1] = static_cast<std::uint8_t>(y + (detail ? rng() % 32 : 0));
                p[2] = static_cast<std::uint8_t>(x ^ y);
                p[3] = 0;
            }
        frames.push_back(std::move(px));
    }
    return frames;
}

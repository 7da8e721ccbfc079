#include "platform/image/stretch.h"

#include <algorithm>
#include <cmath>

namespace quorl::image {
namespace {

struct Tap {
    std::uint32_t index;
    float weight;
};

// For every target position, the source positions it covers and their weights (summing to 1).
std::vector<std::vector<Tap>> taps(std::uint32_t from, std::uint32_t to) {
    std::vector<std::vector<Tap>> out(to);
    const double scale = static_cast<double>(from) / to;
    for (std::uint32_t t = 0; t < to; ++t) {
        if (scale <= 1.0) {
            auto s = static_cast<std::uint32_t>(std::min<double>(from - 1, std::floor((t + 0.5) * scale)));
            out[t].push_back({s, 1.0f});
            continue;
        }
        const double begin = t * scale, end = std::min<double>(from, (t + 1) * scale);
        for (auto s = static_cast<std::uint32_t>(begin); s < from && s < end; ++s) {
            double cover = std::min<double>(end, s + 1.0) - std::max<double>(begin, s);
            if (cover > 0) out[t].push_back({s, static_cast<float>(cover / scale)});
        }
    }
    return out;
}

}  // namespace

desktop::Image stretch_area_average(const desktop::Image& src, std::uint32_t width, std::uint32_t height) {
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    desktop::Image out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0)};
    if (src.width == 0 || src.height == 0 ||
        src.bgra.size() < static_cast<std::size_t>(src.width) * src.height * 4)
        return out;

    // Columns first (every source row), then rows.
    const auto cols = taps(src.width, width);
    const auto rows = taps(src.height, height);
    std::vector<float> mid(static_cast<std::size_t>(width) * src.height * 4);
    for (std::uint32_t y = 0; y < src.height; ++y) {
        const std::uint8_t* in = &src.bgra[static_cast<std::size_t>(y) * src.width * 4];
        float* m = &mid[static_cast<std::size_t>(y) * width * 4];
        for (std::uint32_t x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (const Tap& t : cols[x])
                for (int c = 0; c < 4; ++c) acc[c] += in[t.index * 4 + c] * t.weight;
            for (int c = 0; c < 4; ++c) m[x * 4 + c] = acc[c];
        }
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* o = &out.bgra[static_cast<std::size_t>(y) * width * 4];
        for (std::uint32_t x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (const Tap& t : rows[y]) {
                const float* m = &mid[(static_cast<std::size_t>(t.index) * width + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += m[c] * t.weight;
            }
            for (int c = 0; c < 4; ++c) o[x * 4 + c] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
        }
    }
    return out;
}

}  // namespace quorl::image

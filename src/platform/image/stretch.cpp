#include "platform/image/stretch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorl::image {
namespace {

struct Tap {
    std::uint32_t index;
    float weight;
};

// For every target position, the source positions it covers and their weights (summing to 1),
// all in one array: target t's taps are all[first[t]] up to all[first[t + 1]].
struct Taps {
    std::vector<std::uint32_t> first;
    std::vector<Tap> all;
};

Taps taps(std::uint32_t from, std::uint32_t to) {
    Taps out;
    out.first.reserve(to + 1);
    const double scale = static_cast<double>(from) / to;
    for (std::uint32_t t = 0; t < to; ++t) {
        out.first.push_back(static_cast<std::uint32_t>(out.all.size()));
        if (scale <= 1.0) {
            auto s = static_cast<std::uint32_t>(std::min<double>(from - 1, std::floor((t + 0.5) * scale)));
            out.all.push_back({s, 1.0f});
            continue;
        }
        const double begin = t * scale, end = std::min<double>(from, (t + 1) * scale);
        for (auto s = static_cast<std::uint32_t>(begin); s < from && s < end; ++s) {
            double cover = std::min<double>(end, s + 1.0) - std::max<double>(begin, s);
            if (cover > 0) out.all.push_back({s, static_cast<float>(cover / scale)});
        }
    }
    out.first.push_back(static_cast<std::uint32_t>(out.all.size()));
    return out;
}

// Four single-precision lanes: blue, green, red and alpha of one pixel.
typedef float F4 __attribute__((vector_size(16)));
typedef std::uint8_t Bytes4 __attribute__((vector_size(4)));

F4 splat(float v) { return F4{v, v, v, v}; }

F4 pixel(const std::uint8_t* p) {
    Bytes4 b;
    std::memcpy(&b, p, sizeof b);
    return __builtin_convertvector(b, F4);
}

// Rounded half away from zero (as lround does), within 0..255. The sums are never negative, so
// adding a half (exactly, in double precision) and cutting off the fraction rounds them.
std::uint8_t to_byte(float v) {
    const double r = std::clamp(static_cast<double>(v) + 0.5, 0.0, 255.0);
    return static_cast<std::uint8_t>(r);
}

}  // namespace

desktop::Image stretch_area_average(const desktop::ImageView& src, std::uint32_t width, std::uint32_t height) {
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    desktop::Image out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0)};
    if (src.width == 0 || src.height == 0 || !src.bgra || src.stride < static_cast<std::size_t>(src.width) * 4)
        return out;

    // Columns first (each source row that a target row covers), then rows. Target rows take their
    // source rows in order and share at most the one on their border, so the last row scaled
    // across is all that is kept of the first pass. The four channels of a pixel are summed side
    // by side, each exactly as it would be on its own.
    const auto cols = taps(src.width, width);
    const auto rows = taps(src.height, height);
    std::vector<F4> mid(width);
    std::vector<F4> acc(width);
    std::int64_t mid_row = -1;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(acc.begin(), acc.end(), F4{0, 0, 0, 0});
        for (std::uint32_t r = rows.first[y]; r < rows.first[y + 1]; ++r) {
            const Tap& ty = rows.all[r];
            if (mid_row != ty.index) {
                const std::uint8_t* in = src.bgra + static_cast<std::size_t>(ty.index) * src.stride;
                for (std::uint32_t x = 0; x < width; ++x) {
                    F4 sum = {0, 0, 0, 0};
                    for (std::uint32_t c = cols.first[x]; c < cols.first[x + 1]; ++c)
                        sum += pixel(in + cols.all[c].index * 4) * splat(cols.all[c].weight);
                    mid[x] = sum;
                }
                mid_row = ty.index;
            }
            const F4 w = splat(ty.weight);
            for (std::uint32_t x = 0; x < width; ++x) acc[x] += mid[x] * w;
        }
        std::uint8_t* o = &out.bgra[static_cast<std::size_t>(y) * width * 4];
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) o[x * 4 + c] = to_byte(acc[x][c]);
        if (!src.alpha)
            for (std::uint32_t x = 0; x < width; ++x) o[x * 4 + 3] = 255;
    }
    return out;
}

}  // namespace quorl::image

/*
 * Works out a thumbnail's size from a picture's size and turns BGRA pixels into an RGB thumbnail
 * by averaging. thumbnail_fit picks one scale factor for both axes: the larger of width/400 and
 * height/225, but never below 1. box_average_fit computes that same fit and uses its factor to map
 * each output pixel back to a span of source columns and rows. A complete picture that already
 * fits is copied with its channels reordered. Any other picture averages a sampled block for each
 * output pixel and skips bytes past the end of the buffer.
 */
#include "share/session/thumbnail_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorl::share {
namespace {

// Truncation toward zero, saturated to the unsigned 32-bit range (NaN gives 0).
std::uint32_t saturate(float v) {
    // One test catches zero, negatives and NaN, because every comparison with NaN is false.
    if (!(v > 0.0f)) return 0;
    // 4294967296 is 2^32, which no uint32 can hold; converting a float at or above it would be
    // undefined, so it saturates instead.
    if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

}  // namespace

ThumbnailFit thumbnail_fit(std::uint32_t width, std::uint32_t height) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float by_width = w / 400.0f, by_height = h / 225.0f;
    // With 1920 x 1080 both ratios are 4.8, so the factor is 4.8f. With 300 x 100 the ratios are
    // 0.75 and about 0.44, and the next line raises the factor to 1 so the picture is not
    // enlarged.
    float factor = std::isnan(by_height) ? by_width : std::max(by_width, by_height);
    factor = std::max(factor, 1.0f);
    // The float division truncates: 1920 / 4.8f gives 399, not 400. The floor of 1 keeps a side
    // from becoming 0: 4000 x 2 has factor 10, and 2 / 10 = 0.2 becomes 1. A 0 x 0 picture gives 1
    // x 1.
    return {factor, std::max<std::uint32_t>(saturate(w / factor), 1), std::max<std::uint32_t>(saturate(h / factor), 1)};
}

image::RgbImage box_average_fit(const desktop::Image& src) {
    const ThumbnailFit fit = thumbnail_fit(src.width, src.height);
    const float f = fit.factor;
    image::RgbImage out{fit.width, fit.height, std::vector<std::uint8_t>(static_cast<std::size_t>(fit.width) * fit.height * 3, 0)};
    const std::size_t stride = static_cast<std::size_t>(src.width) * 4;
    const std::size_t size = src.bgra.size();

    // The direct copy needs the whole buffer; a short buffer goes through the averaging loop,
    // which checks every read.
    if (f == 1.0f && fit.width == src.width && fit.height == src.height && size >= stride * src.height) {
        // A picture that already fits: each thumbnail pixel is its own source pixel.
        for (std::size_t i = 0, n = static_cast<std::size_t>(fit.width) * fit.height; i < n; ++i) {
            // BGRA to RGB: source bytes 2, 1, 0 become output bytes 0, 1, 2.
            out.rgb[i * 3] = src.bgra[i * 4 + 2];
            out.rgb[i * 3 + 1] = src.bgra[i * 4 + 1];
            out.rgb[i * 3 + 2] = src.bgra[i * 4];
        }
        return out;
    }

    // The source span [begin, end) that output position i stands for: at least one pixel.
    auto span = [f](std::uint32_t i, std::uint32_t limit) {
        // With factor 4.8, output 0 covers [0, 4) and output 1 covers [4, 9), because 9.6
        // truncates to 9. That gives the blocks of 4 and 5 columns that the tests expect.
        std::uint32_t begin = saturate(static_cast<float>(i) * f);
        std::uint32_t end = std::min(saturate(static_cast<float>(i + 1) * f), limit);
        return std::pair{begin, std::max(end, begin + 1)};
    };
    for (std::uint32_t y = 0; y < fit.height; ++y) {
        const auto [y0, y1] = span(y, src.height);
        for (std::uint32_t x = 0; x < fit.width; ++x) {
            const auto [x0, x1] = span(x, src.width);
            // k comes from the block's width only and also steps the rows. A factor of 16 gives k
            // = 4, so 16 of the block's 256 pixels are read.
            const std::uint32_t k = std::max<std::uint32_t>((x1 - x0) / 4, 1);
            std::uint64_t b = 0, g = 0, r = 0, n = 0;
            for (std::uint32_t sy = y0; sy < y1; sy += k) {
                for (std::uint32_t sx = x0; sx < x1; sx += k) {
                    const std::size_t i = sy * stride + static_cast<std::size_t>(sx) * 4;
                    // The pixel counts only when its red byte, the last one read, lies inside the
                    // buffer.
                    if (i + 2 >= size) continue;  // past the end of the pixels
                    b += src.bgra[i];
                    g += src.bgra[i + 1];
                    r += src.bgra[i + 2];
                    ++n;
                }
            }
            // The output was filled with zeros, so a block with no readable pixel stays black and
            // no division by zero happens.
            if (n == 0) continue;  // no pixel to average: stays black
            std::uint8_t* o = &out.rgb[(static_cast<std::size_t>(y) * fit.width + x) * 3];
            o[0] = static_cast<std::uint8_t>(r / n);
            o[1] = static_cast<std::uint8_t>(g / n);
            o[2] = static_cast<std::uint8_t>(b / n);
        }
    }
    return out;
}

}  // namespace quorl::share

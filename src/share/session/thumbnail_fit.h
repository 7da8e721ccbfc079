// The arithmetic of thumbnails: their size (fit into 400 x 225, never enlarged) and the
// box-average conversion of BGRA pixels into RGB.
#pragma once

#include <cstdint>

#include "platform/desktop/desktop.h"
#include "platform/image/png.h"

namespace quorl::share {

struct ThumbnailFit {
    float factor = 1.0f;  // source pixels per thumbnail pixel, at least 1
    std::uint32_t width = 1;
    std::uint32_t height = 1;
};

// In single precision with truncation, as the pictures have always been sized: 1920 x 1080 gives
// 399 x 224, not 400 x 225.
ThumbnailFit thumbnail_fit(std::uint32_t width, std::uint32_t height);

// The picture fitted into 400 x 225 by box averages: each thumbnail pixel is the mean of the
// source block it stands for, sampled every k-th column and row (k a quarter of the block's
// width, at least 1).
image::RgbImage box_average_fit(const desktop::Image& source);

}  // namespace quorl::share

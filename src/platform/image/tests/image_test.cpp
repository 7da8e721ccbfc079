#include <gtest/gtest.h>

#include "platform/image/png.h"
#include "platform/image/stretch.h"
#include "png_read.h"

namespace quorl::image {
namespace {

desktop::Image bgra(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> grey) {
    desktop::Image im{w, h, {}};
    for (auto g : grey) im.bgra.insert(im.bgra.end(), {g, g, g, 255});
    return im;
}

std::vector<int> blues(const desktop::Image& im) {
    std::vector<int> out;
    for (std::size_t i = 0; i < im.bgra.size(); i += 4) out.push_back(im.bgra[i]);
    return out;
}

TEST(Png, EncodesEightBitRgbThatReadsBackTheSame) {
    RgbImage pic{3, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 100, 150, 200, 255, 255, 255}};
    auto file = encode_png(pic);
    ASSERT_TRUE(file.ok()) << file.error();
    const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    ASSERT_GT(file->size(), 26u);
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), file->begin()));
    EXPECT_EQ((*file)[24], 8);  // bit depth
    EXPECT_EQ((*file)[25], 2);  // colour type: RGB, no alpha
    auto back = testing::read_png(*file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 3u);
    EXPECT_EQ(back->height, 2u);
    EXPECT_EQ(back->rgb, pic.rgb);
}

TEST(Png, RefusesPixelsThatDoNotMatchTheSize) {
    EXPECT_FALSE(encode_png({0, 0, {}}).ok());
    EXPECT_FALSE(encode_png({2, 2, std::vector<std::uint8_t>(11)}).ok());
}

TEST(Stretch, AveragesTheAreaEachTargetPixelCovers) {
    // Whole blocks: 4x2 -> 2x1.
    EXPECT_EQ(blues(stretch_area_average(bgra(4, 2, {0, 100, 200, 40, 20, 80, 0, 200}), 2, 1)),
              (std::vector<int>{50, 110}));
    // A fractional block: 3 -> 2, each target covers one and a half source pixels.
    EXPECT_EQ(blues(stretch_area_average(bgra(3, 1, {30, 90, 150}), 2, 1)), (std::vector<int>{50, 130}));
    // The same size copies.
    EXPECT_EQ(blues(stretch_area_average(bgra(2, 2, {1, 2, 3, 4}), 2, 2)), (std::vector<int>{1, 2, 3, 4}));
    // Growing repeats the pixel each target lies in.
    EXPECT_EQ(blues(stretch_area_average(bgra(2, 1, {10, 20}), 4, 1)), (std::vector<int>{10, 10, 20, 20}));
}

TEST(Stretch, AUniformPictureKeepsItsExactColour) {
    desktop::Image big{1920, 1080, {}};
    big.bgra.resize(1920u * 1080u * 4);
    for (std::size_t i = 0; i < big.bgra.size(); i += 4) {
        big.bgra[i] = 0x20;
        big.bgra[i + 1] = 0x30;
        big.bgra[i + 2] = 0xd0;
        big.bgra[i + 3] = 255;
    }
    auto small = stretch_area_average(big, 399, 224);
    ASSERT_EQ(small.bgra.size(), 399u * 224u * 4);
    for (std::size_t i = 0; i < small.bgra.size(); i += 4) {
        ASSERT_EQ(small.bgra[i], 0x20);
        ASSERT_EQ(small.bgra[i + 1], 0x30);
        ASSERT_EQ(small.bgra[i + 2], 0xd0);
    }
}

}  // namespace
}  // namespace quorl::image

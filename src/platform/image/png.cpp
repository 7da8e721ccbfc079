#include "platform/image/png.h"

#include <png.h>

namespace quorl::image {

Result<std::vector<std::uint8_t>> encode_png(const RgbImage& image) {
    if (image.width == 0 || image.height == 0 || image.width > 0x7fffffff / 3 ||
        image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3)
        return fail("the picture cannot be encoded: wrong size");
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGB;
    const png_int_32 stride = static_cast<png_int_32>(image.width * 3);
    // One compression, into a buffer that holds the largest file the picture can give.
    // (A picture too large for that bound to be counted is compressed once more to learn its size.)
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
    if (size == 0 && !png_image_write_to_memory(&png, nullptr, &size, 0, image.rgb.data(), stride, nullptr)) {
        std::string why = png.message;
        png_image_free(&png);
        return fail("the picture cannot be encoded: " + why);
    }
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.rgb.data(), stride, nullptr)) {
        std::string why = png.message;
        png_image_free(&png);
        return fail("the picture cannot be encoded: " + why);
    }
    out.resize(size);
    return out;
}

}  // namespace quorl::image

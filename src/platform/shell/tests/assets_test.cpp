/*
 * Checks that the asset table is searched by exact path and that a found asset unpacks back to its
 * original text. A helper Brotli-packs a page, a one-row table records the packed bytes next to
 * the unpacked length, and asset_body is expected to fail when that length or the packed data
 * disagree.
 */
#include "platform/shell/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace quorl::shell {
namespace {

std::vector<std::uint8_t> pack(const std::string& text) {
    // BrotliEncoderCompress reads n as the buffer's capacity and writes the packed length back
    // into it, so the buffer starts at the encoder's worst case and is trimmed afterwards.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t n = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &n, out.data()));
    out.resize(n);
    return out;
}

TEST(Assets, FindsAndUnpacks) {
    std::string page(5000, 'x');
    page += "<html>ok</html>";
    auto packed = pack(page);
    const Asset table[] = {{"/index.html", "text/html; charset=utf-8", packed.data(), packed.size(), page.size()}};
    const Asset* a = find_asset(table, "/index.html");
    ASSERT_NE(a, nullptr);
    auto body = asset_body(*a);
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(*body, page);
    EXPECT_EQ(find_asset(table, "/index.htm"), nullptr);
    EXPECT_EQ(find_asset(table, "index.html"), nullptr);
}

TEST(Assets, DamagedDataIsAnError) {
    std::string page = "hello hello hello";
    auto packed = pack(page);
    Asset wrong_size{"/a", "text/plain", packed.data(), packed.size(), page.size() + 1};
    EXPECT_FALSE(asset_body(wrong_size).ok());
    // Half of the packed bytes is a stream that ends early, which must be an error rather than a
    // shortened page.
    Asset cut{"/a", "text/plain", packed.data(), packed.size() / 2, page.size()};
    EXPECT_FALSE(asset_body(cut).ok());
}

}  // namespace
}  // namespace quorl::shell

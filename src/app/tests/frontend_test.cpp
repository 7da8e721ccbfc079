#include "app/frontend.h"

#include <gtest/gtest.h>

#include "app/setup.h"

namespace quorl::app {
namespace {

// Width, height, bit depth and colour type from a PNG's IHDR chunk.
struct PngHeader { std::uint32_t w, h; int depth, colour; };
PngHeader png_header(const std::string& png) {
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
    };
    EXPECT_EQ(png.substr(1, 3), "PNG");
    return {be32(16), be32(20), std::uint8_t(png[24]), std::uint8_t(png[25])};
}

TEST(Frontend, StartPageAndLogo) {
    auto table = frontend_assets();
    ASSERT_EQ(table.size(), 2u);
    const shell::Asset* page = shell::find_asset(table, "/index.html");
    const shell::Asset* logo = shell::find_asset(table, "/logo.png");
    ASSERT_TRUE(page && logo);
    auto html = shell::asset_body(*page);
    ASSERT_TRUE(html.ok());
    for (const char* text : {"<html lang=\"ru\">", "Подключение…", "Нет соединения с сервером", "Повторить",
                             "Не удаётся проверить сервер", "Свернуть в окно"})
        EXPECT_NE(html->find(text), std::string::npos) << text;
    auto png = shell::asset_body(*logo);
    ASSERT_TRUE(png.ok());
    PngHeader h = png_header(*png);
    EXPECT_EQ(h.w, 256u);
    EXPECT_EQ(h.h, 256u);
    EXPECT_EQ(h.depth, 8);
    EXPECT_EQ(h.colour, 6);  // RGBA
    // The logo is the icon's 256-pixel image.
    const shell::Asset* big = shell::find_asset(icon_assets(), "/128x128@2x.png");
    ASSERT_TRUE(big);
    EXPECT_EQ(shell::asset_body(*big).value(), *png);
}

TEST(Frontend, DefaultIconIs32Pixels) {
    auto icon = default_window_icon();
    ASSERT_TRUE(icon.has_value());
    PngHeader h = png_header(*icon);
    EXPECT_EQ(h.w, 32u);
    EXPECT_EQ(h.h, 32u);
    EXPECT_EQ(window_icon_images().size(), icon_assets().size());
}

TEST(Setup, MainWindowSettings) {
    EXPECT_TRUE(started_minimized({"/usr/bin/quorl", "--x", "--minimized"}));
    EXPECT_TRUE(started_minimized({"--minimized"}));
    EXPECT_FALSE(started_minimized({"/usr/bin/quorl", "--minimized=1", "--Minimized", " --minimized"}));
    EXPECT_EQ(theme_script(false).size(), 46u);
    EXPECT_EQ(theme_script(true).size(), 47u);
    EXPECT_EQ(webview_data_dir("/d", std::nullopt), std::filesystem::path("/d/EBWebView"));
    EXPECT_EQ(webview_data_dir("/d", std::string("test-1")), std::filesystem::path("/d/profiles/test-1"));

    auto dark = main_window_spec(false, true, "/d/EBWebView", "args");
    EXPECT_EQ(dark.label, "main");
    EXPECT_EQ(dark.title, "Quorl");
    EXPECT_EQ(dark.width, 1280.0);
    EXPECT_EQ(dark.height, 820.0);
    EXPECT_EQ(dark.min_width, 940.0);
    EXPECT_EQ(dark.min_height, 600.0);
    EXPECT_FALSE(dark.decorated);
    EXPECT_EQ(dark.background.r, 22);
    EXPECT_EQ(dark.background.b, 26);
    EXPECT_EQ(dark.init_script, "document.documentElement.dataset.theme='dark';");
    auto light = main_window_spec(true, false, "/d", "");
    EXPECT_FALSE(light.visible);
    EXPECT_EQ(light.background.r, 238);
    EXPECT_EQ(light.background.g, 239);
    EXPECT_EQ(light.background.b, 243);
    EXPECT_EQ(light.init_script, "document.documentElement.dataset.theme='light';");
}

}  // namespace
}  // namespace quorl::app

// The polling back ends' view of the real test desktop: a window's pixels, its own (Composite)
// and as the screen shows them, and the cursor.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop_fixture.h"
#include "platform/desktop/legacy_capture.h"

namespace quorl::desktop {
namespace {

using testing::TestWindow;

std::uint32_t pixel(const ImageView& im, std::uint32_t x, std::uint32_t y) {
    const auto* p = im.bgra + static_cast<std::size_t>(y) * im.stride + static_cast<std::size_t>(x) * 4;
    return (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
}

TEST(WindowPrinter, AWindowPartlyOffTheScreenOwnPixelsWholeOnScreenPixelsCut) {
    auto window = TestWindow::start({"--title", "Half out", "--color", "3080c0", "--client", "240x160"});
    ASSERT_TRUE(window);
    ASSERT_EQ(testing::run_tool({"xdotool", "windowmove", "--sync", std::to_string(window->id()), "1800", "400"}), 0);
    testing::settle();

    auto own = open_window_printer(WindowPixels::own);
    auto screen = open_window_printer(WindowPixels::on_screen);
    ASSERT_TRUE(own && screen);
    auto origin = (*screen)->client_origin(window->id());
    ASSERT_TRUE(origin);
    ASSERT_GT(origin->x + 240, 1920) << "the window manager kept the window on the screen";
    const std::uint32_t visible = static_cast<std::uint32_t>(1920 - origin->x);

    // The first print redirects the window, whose new pixmap holds what the screen showed: no
    // pixels until the window has had the time to repaint what it had off the screen.
    EXPECT_FALSE((*own)->print(window->id(), {240, 160}));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // On a loaded machine the repaint can take longer than the printer's own wait.
    auto whole = (*own)->print(window->id(), {240, 160});
    for (int i = 0; i < 60 && whole && pixel(*whole, 235, 80) != 0x3080c0u; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        whole = (*own)->print(window->id(), {240, 160});
    }
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(pixel(*whole, 5, 80), 0x3080c0u);
    EXPECT_EQ(pixel(*whole, 235, 80), 0x3080c0u);

    auto cut = (*screen)->print(window->id(), {240, 160});
    ASSERT_TRUE(cut) << cut.error();
    ASSERT_EQ(cut->width, 240u);
    EXPECT_EQ(pixel(*cut, 5, 80), 0x3080c0u);
    EXPECT_EQ(pixel(*cut, visible - 1, 80), 0x3080c0u);
    EXPECT_EQ(pixel(*cut, visible, 80), 0u);
    EXPECT_EQ(pixel(*cut, 239, 159), 0u);

    // A larger picture than the window: black beyond it.
    auto larger = (*own)->print(window->id(), {260, 170});
    ASSERT_TRUE(larger) << larger.error();
    EXPECT_EQ(pixel(*larger, 239, 159), 0x3080c0u);
    EXPECT_EQ(pixel(*larger, 250, 80), 0u);

    // Gone: the printer that keeps it redirected notices, and lets go of it without harm.
    const Handle id = window->id();
    window.reset();
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = !(*own)->exists(id);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
    EXPECT_FALSE((*own)->print(id, {240, 160}));
    EXPECT_FALSE((*own)->client_size(id));
}

}  // namespace
}  // namespace quorl::desktop

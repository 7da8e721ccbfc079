// screen_sources on the real test desktop (Xvfb + openbox): two monitors made with RandR and
// windows of other processes, checked down to the pixels of their thumbnails.
#include <gtest/gtest.h>

#include <future>

#include "app/dispatcher.h"
#include "desktop_fixture.h"
#include "platform/app_handle/fake_app_handle.h"
#include "platform/crypto/base64.h"
#include "png_read.h"

namespace quorl::app {
// Registers the share commands, screen_sources among them, into a table; screen_sources below
// calls it on a fresh table for each listing.
void wire_share(CommandTable& table);
}

namespace quorl::share {
namespace {

using desktop::testing::TestWindow;

// Two monitors side by side for the life of the scope; the left one is primary.
struct SplitScreen {
    // True only when both xrandr calls exit with 0; the test asserts it before relying on the
    // monitor ids.
    bool ok;
    SplitScreen() {
        // Geometry reads width/mm x height/mm + x + y, so this gives two 960x1080 halves of the
        // 1920x1080 screen, the left at x 0 and the right at x 960. The asterisk makes SLEFT
        // primary, and the last argument names the output each monitor is tied to.
        ok = desktop::testing::run_tool({"xrandr", "--setmonitor", "*SLEFT", "960/254x1080/286+0+0", "screen"}) == 0 &&
             desktop::testing::run_tool({"xrandr", "--setmonitor", "SRIGHT", "960/254x1080/286+960+0", "none"}) == 0;
    }
    // Deletes both monitors whether or not creating them worked, so the second test sees the plain
    // single 1920x1080 screen again.
    ~SplitScreen() {
        desktop::testing::run_tool({"xrandr", "--delmonitor", "SLEFT"});
        desktop::testing::run_tool({"xrandr", "--delmonitor", "SRIGHT"});
    }
};

// Dispatches screen_sources as the app would, with the handle reporting main_window as the app's
// window. The callback fulfils a promise, and future.get blocks until the answer arrives on
// whatever thread delivers it. A failed answer yields a null json, so the caller's is_array
// assertion fails.
json screen_sources(std::uint64_t main_window) {
    app::CommandTable table;
    app::wire_share(table);
    FakeAppHandle handle;
    handle.window_handle = main_window;
    std::promise<app::Answer> answered;
    auto future = answered.get_future();
    app::dispatch_command(table, app::CommandCall("screen_sources", json::object(), handle),
                          [&answered](app::Answer a) { answered.set_value(std::move(a)); });
    app::Answer a = future.get();
    EXPECT_TRUE(a.ok());
    return a.ok() ? *a : json();
}

// Turns a source's thumb, a PNG data URL, into pixels. Returns nullopt when thumb is not a string,
// lacks the prefix or is not valid base64.
std::optional<image::RgbImage> thumb_of(const json& source) {
    const std::string prefix = "data:image/png;base64,";
    if (!source["thumb"].is_string()) return std::nullopt;
    std::string url = source["thumb"].get<std::string>();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    if (url.rfind(prefix, 0) != 0) return std::nullopt;
    auto bytes = crypto::base64_decode(std::string_view(url).substr(prefix.size()));
    if (!bytes) return std::nullopt;
    return image::testing::read_png(*bytes);
}

// Packs the pixel at (x, y) into 0xRRGGBB from rows of width*3 bytes in R, G, B order; for
// example, bytes 20 c0 40 give 0x20c040. Nothing checks bounds, so callers keep x below width and
// y below height.
std::uint32_t rgb_at(const image::RgbImage& im, std::uint32_t x, std::uint32_t y) {
    const auto* p = &im.rgb[(static_cast<std::size_t>(y) * im.width + x) * 3];
    return (static_cast<std::uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2];
}

// Counts pixels differing from rgb; 0 means the whole picture is that one colour.
std::size_t off_colour(const image::RgbImage& im, std::uint32_t rgb) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < im.height; ++y)
        for (std::uint32_t x = 0; x < im.width; ++x) n += rgb_at(im, x, y) != rgb;
    return n;
}

// Window source ids are "w:" followed by the decimal window id.
std::string wid(const TestWindow& w) { return "w:" + std::to_string(w.id()); }

TEST(ScreenSourcesOnTheDesktop, ListsScreensAndWindowsWithTheirPictures) {
    SplitScreen screens;
    ASSERT_TRUE(screens.ok);
    // Stands for the app's main window; its id goes to screen_sources so the listing can leave it
    // out.
    desktop::testing::OwnWindow own("Quorl itself");
    ASSERT_NE(own.id(), 0u);

    // Started bottom to top: each new window goes on top of the stack.
    auto covered = TestWindow::start({"--title", "Under the cover", "--color", "d03020", "--outer", "300x250", "--at", "100,100", "--paint-delay", "60"});
    auto cover = TestWindow::start({"--title", "Cover", "--color", "2040e0", "--outer", "500x400", "--at", "50,50"});
    auto asleep = TestWindow::start({"--title", "Minimised", "--color", "808080", "--outer", "300x200", "--at", "600,600", "--minimise"});
    auto normal = TestWindow::start({"--title", "Блокнот — заметки", "--color", "20c040", "--outer", "400x300", "--at", "1100,100"});
    auto tool = TestWindow::start({"--title", "Palette", "--type", "utility", "--outer", "300x200", "--at", "1550,100"});
    auto tiny = TestWindow::start({"--title", "Tiny", "--outer", "119x500", "--at", "1100,500"});
    auto exact = TestWindow::start({"--title", "Exact", "--color", "e0e020", "--outer", "120x80", "--at", "1300,500"});
    auto blank = TestWindow::start({"--title", "   ", "--outer", "300x200", "--at", "1500,700"});
    auto web = TestWindow::start({"--title", "Web content", "--outer", "300x200", "--at", "600,100"}, "QtWebEngineProcess");
    ASSERT_TRUE(covered && cover && asleep && normal && tool && tiny && exact && blank && web);
    auto dialog = TestWindow::start({"--title", "Dialog", "--transient-for", std::to_string(normal->id()), "--outer", "300x200", "--at", "1500,400"});
    ASSERT_TRUE(dialog);

    json got = screen_sources(own.id());
    ASSERT_TRUE(got.is_array());
    std::vector<std::string> ids;
    for (const auto& s : got) ids.push_back(s["id"].get<std::string>());
    const std::string left = "m:" + std::to_string(desktop::testing::atom_of("SLEFT"));
    const std::string right = "m:" + std::to_string(desktop::testing::atom_of("SRIGHT"));
    // Monitors come first, left then right, then windows from the top of the stack down. Left out
    // are: the utility window, tiny (119 wide, while exact at 120x80 still counts), the
    // whitespace-only title, the window of a QtWebEngineProcess process, the dialog transient for
    // normal, and the own window. The minimised one stays.
    EXPECT_EQ(ids, (std::vector<std::string>{left, right, wid(*exact), wid(*normal), wid(*asleep), wid(*cover), wid(*covered)}));
    ASSERT_EQ(got.size(), 7u);

    // A static null json stands for an id that is not in the listing.
    auto by_id = [&](const std::string& id) -> const json& {
        for (const auto& s : got)
            if (s["id"] == id) return s;
        static const json none;
        return none;
    };
    const json& l = by_id(left);
    EXPECT_EQ(l["kind"], "screen");
    // The left monitor is the primary one, and "app" carries its pixel size.
    EXPECT_EQ(l["title"], "Экран 1 (основной)");
    EXPECT_EQ(l["app"], "960×1080");
    EXPECT_EQ(l["width"], 960);
    EXPECT_EQ(l["height"], 1080);
    EXPECT_EQ(by_id(right)["title"], "Экран 2");

    const json& n = by_id(wid(*normal));
    EXPECT_EQ(n["kind"], "window");
    EXPECT_EQ(n["title"], "Блокнот — заметки");
    EXPECT_EQ(n["app"], "desktop_test_window");
    EXPECT_EQ(n["width"], 400);
    EXPECT_EQ(n["height"], 300);
    EXPECT_EQ(by_id(wid(*exact))["width"], 120);
    EXPECT_EQ(by_id(wid(*exact))["height"], 80);
    // The minimised window is listed, but with no thumbnail.
    EXPECT_TRUE(by_id(wid(*asleep))["thumb"].is_null());

    // Window thumbnails show only the window's own area, covered or not.
    const std::pair<const TestWindow*, std::uint32_t> colours[] = {
        {normal.get(), 0x20c040}, {exact.get(), 0xe0e020}, {cover.get(), 0x2040e0}, {covered.get(), 0xd03020}};
    for (const auto& [w, colour] : colours) {
        auto pic = thumb_of(by_id(wid(*w)));
        ASSERT_TRUE(pic) << wid(*w);
        // Each window thumbnail fits within 400x225.
        EXPECT_LE(pic->width, 400u);
        EXPECT_LE(pic->height, 225u);
        EXPECT_EQ(off_colour(*pic, colour), 0u) << wid(*w);
    }

    // Screen thumbnails (960 x 1080 -> 199 x 224, 4.8 screen pixels each) show what is on them.
    auto lp = thumb_of(l);
    auto rp = thumb_of(by_id(right));
    ASSERT_TRUE(lp && rp);
    EXPECT_EQ(lp->width, 199u);
    EXPECT_EQ(lp->height, 224u);
    // Dividing by 4.8, written as *10/48, maps screen pixels to thumbnail pixels: 300 gives 62 and
    // 250 gives 52. The point lies inside the cover (50..550, 50..450), which is stacked above the
    // covered window.
    EXPECT_EQ(rgb_at(*lp, 300 * 10 / 48, 250 * 10 / 48), 0x2040e0u);         // the cover, at (300, 250)
    // (1300-960) gives 340, then 3400/48 gives 70. The notes window spans 1100..1500 by 100..400,
    // all on the right monitor.
    EXPECT_EQ(rgb_at(*rp, (1300 - 960) * 10 / 48, 250 * 10 / 48), 0x20c040u);  // the notes, at (1300, 250)
}

// No SplitScreen, no windows started and main window 0, so the listing holds only the whole
// 1920x1080 screen with a 399x224 thumbnail.
TEST(ScreenSourcesOnTheDesktop, NothingButTheScreenWhenNoWindowQualifies) {
    json got = screen_sources(0);
    ASSERT_TRUE(got.is_array());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["title"], "Экран 1 (основной)");
    EXPECT_EQ(got[0]["app"], "1920×1080");
    auto pic = thumb_of(got[0]);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->width, 399u);
    EXPECT_EQ(pic->height, 224u);
}

}  // namespace
}  // namespace quorl::share

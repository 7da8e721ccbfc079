// The listing's rules on a scripted desktop: which sources are offered, how they are named, and
// what happens when parts of the work fail.
#include <gtest/gtest.h>

#include "platform/crypto/base64.h"
#include "platform/desktop/fake_desktop.h"
#include "png_read.h"
#include "share/session/client_rect.h"
#include "share/session/share_sources.h"
#include "share/session/source_id.h"

namespace quorl::share {
namespace {

using desktop::FakeDesktopState;
using desktop::FakeWindow;

// The fake pid of this program; windows carrying it count as the program's own.
constexpr std::uint32_t kOwnPid = 4242;
// Listed below with pid 0, this handle must still be left out because it is the main window.
constexpr desktop::Handle kMainWindow = 0x500001;

// Image names are matched without regard to case: "qtwebengineprocess" and "QUORL" are excluded
// below as well.
OwnProgram own() { return {kOwnPid, kMainWindow, {"quorl", "QtWebEngineProcess"}}; }

// A visible window at (10, 10) whose client area is 2 narrower and 24 lower than the frame. The
// listing reports the frame size, 800x600 by default.
FakeWindow window(desktop::Handle h, std::string title, std::uint32_t pid, desktop::Size frame = {800, 600}) {
    FakeWindow w;
    w.handle = h;
    w.title = std::move(title);
    w.state.visible = true;
    w.state.pid = pid;
    w.state.frame = {10, 10, frame.width, frame.height};
    w.state.client = {frame.width - 2, frame.height - 24};
    return w;
}

std::vector<std::string> ids(const std::vector<ShareSource>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back(s.id);
    return out;
}

const ShareSource* find(const std::vector<ShareSource>& v, const std::string& id) {
    for (const auto& s : v)
        if (s.id == id) return &s;
    return nullptr;
}

// The thumbnail's PNG pixels; nothing when it is not a PNG data URL.
std::optional<image::RgbImage> thumb_pixels(const ShareSource& s) {
    const std::string prefix = "data:image/png;base64,";
    // rfind from 0 makes this a prefix test; a missing thumb also yields nullopt.
    if (!s.thumb || s.thumb->rfind(prefix, 0) != 0) return std::nullopt;
    auto bytes = crypto::base64_decode(std::string_view(*s.thumb).substr(prefix.size()));
    if (!bytes) return std::nullopt;
    return image::testing::read_png(*bytes);
}

// Monitor ids are "m:" with the decimal handle: 0x1c1, 0x1c2 and 0x1c3 give 449, 450 and 451.
// Titles number monitors from 1 in listing order and mark the primary one; app shows the mode
// size, even 0×0.
TEST(ShareSources, MonitorsComeFirstWithTheirNamesAndModeSizes) {
    auto state = std::make_shared<FakeDesktopState>();
    // Each monitor is given as handle, primary flag, rectangle on the desktop and mode size.
    state->monitors = {{0x1c1, false, {0, 0, 1280, 1024}, {1280, 1024}},
                       {0x1c2, true, {1280, 0, 1920, 1080}, {1920, 1080}},
                       {0x1c3, false, {3200, 0, 640, 480}, {0, 0}}};
    state->monitor_colours = {{0x1c1, 0x102030}, {0x1c2, 0x405060}};  // the third cannot be captured
    state->windows = {window(7, "Editor", 70)};
    auto got = list_share_sources(desktop::fake_opener(state), own());
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(ids(*got), (std::vector<std::string>{"m:449", "m:450", "m:451", "w:7"}));
    const auto& first = (*got)[0];
    EXPECT_EQ(first.kind, "screen");
    EXPECT_EQ(first.title, "Экран 1");
    EXPECT_EQ(first.app, "1280×1024");
    EXPECT_EQ(first.width, 1280u);
    EXPECT_EQ(first.height, 1024u);
    EXPECT_EQ((*got)[1].title, "Экран 2 (основной)");
    EXPECT_EQ((*got)[1].app, "1920×1080");
    EXPECT_EQ((*got)[2].title, "Экран 3");
    EXPECT_EQ((*got)[2].app, "0×0");
    EXPECT_FALSE((*got)[2].thumb);  // its capture failed; it is listed all the same

    auto pic = thumb_pixels((*got)[1]);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->width, 399u);
    EXPECT_EQ(pic->height, 224u);
    // The colour 0x405060 comes back as R 0x60, G 0x50, B 0x40, so fake colours are read as
    // 0xBBGGRR.
    EXPECT_EQ((std::vector<int>{pic->rgb[0], pic->rgb[1], pic->rgb[2]}), (std::vector<int>{0x60, 0x50, 0x40}));
}

// Left out are tool (2), child (3), hidden (4), blank title including an ideographic space (5),
// invalid UTF-8 (6), own pid (7), the main window, helper images in any case (8, 9), "QUORL" (10),
// and windows too narrow (13) or too low (14). Kept are 15 at exactly 120x80, 16 with no readable
// program, minimised 17 and 18.
TEST(ShareSources, WindowsAreFilteredAsAUserExpects) {
    auto state = std::make_shared<FakeDesktopState>();
    FakeWindow tool = window(2, "Palette", 20);
    tool.state.tool = true;
    FakeWindow child = window(3, "Dialog", 20);
    child.state.child = true;
    FakeWindow hidden = window(4, "Hidden", 20);
    hidden.state.visible = false;
    // Changed after their state was read: the one reading decides.
    FakeWindow turned_tool = window(11, "Becomes a tool", 20);
    // later is what a second state query would return.
    turned_tool.later = tool.state;
    FakeWindow vanishes = window(12, "Vanishes", 20);
    // An empty later state means a second query would find the window gone.
    vanishes.later = std::optional<desktop::WindowState>();
    FakeWindow asleep = window(17, "Asleep", 21);
    asleep.state.minimised = true;
    state->windows = {
        window(1, "  Editor — notes.txt ", 20),
        tool, child, hidden,
        window(5, " \t\u3000", 20),            // blank title
        window(6, "bad \xff title", 20),       // not valid UTF-8
        window(7, "Own window", kOwnPid),
        window(kMainWindow, "Main window, owner unknown", 0),
        window(8, "Web engine", 80),
        window(9, "Network", 90),
        window(10, "Another instance", 100),
        turned_tool, vanishes,
        window(13, "Narrow", 20, {119, 500}),
        window(14, "Low", 20, {500, 79}),
        window(15, "Just big enough", 22, {120, 80}),
        window(16, "Other user's", 160),
        asleep,
        window(18, "Windows game", 23),
    };
    state->images = {{20, "gedit"}, {21, "xterm"}, {22, "Tiny.EXE"}, {23, "game.exe"}, {80, "QtWebEngineProcess"},
                     {90, "qtwebengineprocess"}, {100, "QUORL"}};
    auto got = list_share_sources(desktop::fake_opener(state), own());
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(ids(*got), (std::vector<std::string>{"w:1", "w:11", "w:12", "w:15", "w:16", "w:17", "w:18"}));
    // Each window's state is queried once only, which is why 11 and 12 keep their first reading.
    for (const auto& [h, queries] : state->state_queries) EXPECT_EQ(queries, 1) << "window " << h;

    const ShareSource* editor = find(*got, "w:1");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->kind, "window");
    EXPECT_EQ(editor->title, "  Editor — notes.txt ");  // unchanged, not trimmed
    EXPECT_EQ(editor->app, "gedit");
    EXPECT_EQ(editor->width, 800u);
    EXPECT_EQ(editor->height, 600u);
    EXPECT_EQ(find(*got, "w:15")->app, "Tiny.EXE");  // only a lower-case ".exe" comes off
    // "game.exe" loses its suffix and becomes "game".
    EXPECT_EQ(find(*got, "w:18")->app, "game");
    EXPECT_EQ(find(*got, "w:16")->app, "");          // its program cannot be read

    // A minimised window is listed without a thumbnail and is not captured.
    EXPECT_FALSE(find(*got, "w:17")->thumb);
    // window_captures records the handle of every capture made; 17 must not be among them.
    for (const auto& [h, size] : state->window_captures) EXPECT_NE(h, 17u);
    EXPECT_TRUE(editor->thumb);
}

// source_offered checks one id by the listing's rules. "m:+449" parses like "m:449", but the
// listing never writes a plus, so that case skips the cross-check.
TEST(ShareSources, OnlyWhatTheListingOffersCanBeShared) {
    auto state = std::make_shared<FakeDesktopState>();
    state->monitors = {{0x1c1, true, {0, 0, 1280, 1024}, {1280, 1024}}};
    FakeWindow hidden = window(4, "Unmapped", 20);
    hidden.state.visible = false;
    FakeWindow asleep = window(5, "Minimised", 20);
    asleep.state.minimised = true;
    FakeWindow tool = window(6, "Palette", 20);
    tool.state.tool = true;
    state->windows = {window(1, "Editor", 20), window(2, "Own window", kOwnPid),
                      window(kMainWindow, "Main window, owner unknown", 0), window(3, "Web engine", 80),
                      hidden, asleep, tool};
    state->images = {{20, "gedit"}, {80, "QtWebEngineProcess"}};
    const std::pair<std::string, bool> cases[] = {
        {"m:449", true},    {"m:+449", true},  {"m:450", false},  // a monitor the display does not have
        {"w:1", true},      {"w:5", true},     // shown, or minimised, as the listing offers them
        {"w:2", false},     {"w:" + std::to_string(kMainWindow), false}, {"w:3", false},  // the program's own
        {"w:4", false},     {"w:6", false},    {"w:99", false},  // not shown, a tool, not a window at all
        {"x:1", false},     {"w:", false},     {"w1", false},
    };
    // source_offered gets this desktop directly, while the listing opens its own through the
    // opener.
    desktop::FakeDesktop d(state);
    auto listed = list_share_sources(desktop::fake_opener(state), own());
    ASSERT_TRUE(listed.ok());
    for (const auto& [id, offered] : cases) {
        EXPECT_EQ(source_offered(d, own(), id), offered) << id;
        // The same rules as the listing: what it lists is offered, and nothing else.
        if (id.find('+') == std::string::npos) EXPECT_EQ(find(*listed, id) != nullptr, offered) << id;
    }
}

// A 301x203 client is captured at its even size, 300x202. That fits within 400x225, so the
// thumbnail keeps that size unscaled.
TEST(ShareSources, AWindowIsCapturedInItsEvenClientSize) {
    auto state = std::make_shared<FakeDesktopState>();
    FakeWindow w = window(1, "Odd", 20);
    w.state.client = {301, 203};
    w.colour = 0x0000ff;  // red
    state->windows = {w};
    auto got = list_share_sources(desktop::fake_opener(state), own());
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(state->window_captures.size(), 1u);
    EXPECT_EQ(state->window_captures[0].second, (desktop::Size{300, 202}));
    auto pic = thumb_pixels((*got)[0]);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->width, 300u);
    EXPECT_EQ(pic->height, 202u);
    for (std::size_t i = 0; i < pic->rgb.size(); i += 3)
        ASSERT_EQ((std::vector<int>{pic->rgb[i], pic->rgb[i + 1], pic->rgb[i + 2]}), (std::vector<int>{255, 0, 0}));
    // The thumbnails had a connection of their own, besides the listing's.
    EXPECT_EQ(state->opened.load(), 2);
}

// All 40 windows are captured and kept in order. opened stays between 2 and 5: one connection for
// the listing and at most four for thumbnails.
TEST(ShareSources, ManySourcesShareAFewThumbnailConnections) {
    auto state = std::make_shared<FakeDesktopState>();
    for (desktop::Handle h = 1; h <= 40; ++h) state->windows.push_back(window(h, "Window " + std::to_string(h), 20));
    auto got = list_share_sources(desktop::fake_opener(state), own());
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->size(), 40u);
    for (std::size_t i = 0; i < got->size(); ++i) {
        EXPECT_EQ((*got)[i].id, "w:" + std::to_string(i + 1));  // in the listing's order
        EXPECT_TRUE((*got)[i].thumb) << (*got)[i].id;
    }
    EXPECT_EQ(state->window_captures.size(), 40u);
    EXPECT_GE(state->opened.load(), 2);
    EXPECT_LE(state->opened.load(), 1 + 4);
}

// A capture that throws drops its entry, while one returning no picture (colour reset) keeps its
// entry with no thumbnail. Neither affects the entries around it.
TEST(ShareSources, FailuresStayWithTheirSource) {
    auto state = std::make_shared<FakeDesktopState>();
    FakeWindow broken = window(2, "Breaks its capture", 20);
    broken.capture_throws = true;
    FakeWindow gone = window(3, "Closed meanwhile", 20);
    gone.colour.reset();
    state->windows = {window(1, "Fine", 20), broken, gone};
    auto got = list_share_sources(desktop::fake_opener(state), own());
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(ids(*got), (std::vector<std::string>{"w:1", "w:3"}));  // the failed thread's entry is left out
    EXPECT_TRUE((*got)[0].thumb);
    EXPECT_FALSE((*got)[1].thumb);
}

// No monitors or windows still gives an ok empty list, which serialises as "[]". Only a desktop
// that cannot be opened makes the listing fail.
TEST(ShareSources, NothingShareableAndNoDesktop) {
    auto state = std::make_shared<FakeDesktopState>();
    auto empty = list_share_sources(desktop::fake_opener(state), own());
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(share_sources_json(*empty).dump(), "[]");

    state->open_fails = true;
    EXPECT_FALSE(list_share_sources(desktop::fake_opener(state), own()).ok());
}

// Members are written in the order id, kind, title, app, thumb, width, height; the trailing fields
// 5, false and {} are not serialised.
TEST(ShareSources, JsonMembersInOrderWithNullThumb) {
    ShareSource s{"w:5", "window", "T", "app", std::nullopt, 640, 480, 5, false, {}};
    EXPECT_EQ(share_sources_json({s}).dump(),
              R"([{"id":"w:5","kind":"window","title":"T","app":"app","thumb":null,"width":640,"height":480}])");
}

// pid comes from getpid and main_window from the argument. The first image name is expected to be
// share_unit_tests, and QtWebEngineProcess is among them.
TEST(ShareSources, OwnProgramNamesThisProcessAndTheWebEngineHelpers) {
    OwnProgram p = own_program(99);
    EXPECT_EQ(p.pid, static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(p.main_window, 99u);
    ASSERT_FALSE(p.image_names.empty());
    EXPECT_EQ(p.image_names[0], "share_unit_tests");
    EXPECT_NE(std::find(p.image_names.begin(), p.image_names.end(), "QtWebEngineProcess"), p.image_names.end());
}

// Each client side rounds down to even with a minimum of 2: 1 gives 2, 3 gives 2, 5 gives 4, 301
// gives 300, 0 gives 2 and 1081 gives 1080. An unknown window gives 2x2.
TEST(ClientRect, EvenSidesOfAtLeastTwo) {
    auto state = std::make_shared<FakeDesktopState>();
    const std::pair<desktop::Size, desktop::Size> cases[] = {
        {{1, 1}, {2, 2}}, {{2, 2}, {2, 2}}, {{3, 5}, {2, 4}}, {{301, 200}, {300, 200}}, {{0, 1081}, {2, 1080}}};
    desktop::Handle h = 1;
    for (const auto& [client, _] : cases) {
        FakeWindow w = window(h++, "x", 1);
        w.state.client = client;
        state->windows.push_back(w);
    }
    desktop::FakeDesktop d(state);
    h = 1;
    for (const auto& [client, want] : cases) EXPECT_EQ(client_rect(d, h++), want) << client.width << "x" << client.height;
    EXPECT_EQ(client_rect(d, 999), (desktop::Size{2, 2}));  // no such window
}

// Any text before the one colon is the kind. The handle is unsigned decimal with an optional '+'
// and must fit 64 bits, so 18446744073709551616 (2^64), '-', spaces, trailing letters and a second
// colon are all rejected.
TEST(SourceId, ParsesTheKindAndAnUnsignedDecimalHandle) {
    struct Case {
        const char* id;
        std::optional<std::pair<std::string, std::uint64_t>> want;
    };
    const Case cases[] = {
        {"m:123", {{"m", 123}}},
        {"w:+5", {{"w", 5}}},
        {"w:18446744073709551615", {{"w", 18446744073709551615ull}}},
        {"abc:7", {{"abc", 7}}},
        {"w:-5", std::nullopt},
        {"w:", std::nullopt},
        {"w:+", std::nullopt},
        {"w5", std::nullopt},
        {"w:1a", std::nullopt},
        {"w: 1", std::nullopt},
        {"m:7:8", std::nullopt},
        {"w:18446744073709551616", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = parse_source_id(c.id);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.id;
        if (got) {
            EXPECT_EQ(std::string(got->kind), c.want->first) << c.id;
            EXPECT_EQ(got->handle, c.want->second) << c.id;
        }
    }
    // Both formatters write the handle in decimal; 8388609 is 0x800001.
    EXPECT_EQ(monitor_source_id(449), "m:449");
    EXPECT_EQ(window_source_id(8388609), "w:8388609");
}

}  // namespace
}  // namespace quorl::share

// The desktop facility against the real test desktop (Xvfb + openbox): test windows run in
// processes of their own, as other programs' windows do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "desktop_fixture.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/window_list.h"

namespace quorl::desktop {
namespace {

using testing::TestWindow;

std::unique_ptr<Desktop> open() {
    auto d = open_desktop();
    EXPECT_TRUE(d.ok()) << (d.ok() ? "" : d.error());
    return d.ok() ? std::move(d).value() : nullptr;
}

std::uint32_t pixel(const ImageView& im, std::uint32_t x, std::uint32_t y) {
    const auto* p = im.bgra + static_cast<std::size_t>(y) * im.stride + static_cast<std::size_t>(x) * 4;
    return (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
}

// How many pixels of the image are not `rgb`.
std::size_t off_colour(const ImageView& im, std::uint32_t rgb) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < im.height; ++y)
        for (std::uint32_t x = 0; x < im.width; ++x) n += pixel(im, x, y) != rgb;
    return n;
}

TEST(X11Desktop, MonitorsComeFromRandrWithTheirNameAtomsPrimaryAndMode) {
    auto d = open();
    ASSERT_TRUE(d);
    // The test screen as it starts: one output that nobody made primary; the one at the origin is.
    auto one = d->monitors();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0].primary);
    EXPECT_EQ(one[0].area, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(one[0].mode, (Size{1920, 1080}));

    // Split into two monitors; the right one has no output, the left one is part of one.
    ASSERT_EQ(testing::run_tool({"xrandr", "--setmonitor", "*QLEFT", "960/254x1080/286+0+0", "screen"}), 0);
    ASSERT_EQ(testing::run_tool({"xrandr", "--setmonitor", "QRIGHT", "960/254x1080/286+960+0", "none"}), 0);
    auto two = d->monitors();
    testing::run_tool({"xrandr", "--delmonitor", "QLEFT"});
    testing::run_tool({"xrandr", "--delmonitor", "QRIGHT"});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].id, testing::atom_of("QLEFT"));
    EXPECT_TRUE(two[0].primary);
    EXPECT_EQ(two[0].area, (Rect{0, 0, 960, 1080}));
    EXPECT_EQ(two[0].mode, (Size{960, 1080}));
    EXPECT_EQ(two[1].id, testing::atom_of("QRIGHT"));
    EXPECT_FALSE(two[1].primary);
    EXPECT_EQ(two[1].area, (Rect{960, 0, 960, 1080}));
}

TEST(X11Desktop, WindowStatesTitlesAndOwners) {
    auto normal = TestWindow::start({"--title", "Обычное окно ✓", "--color", "ff0000", "--outer", "300x200", "--at", "40,40"});
    auto tool = TestWindow::start({"--title", "Palette", "--type", "utility", "--at", "400,40"});
    auto dock = TestWindow::start({"--title", "Panel", "--type", "dock", "--at", "700,40"});
    auto minimised = TestWindow::start({"--title", "Asleep", "--minimise", "--at", "40,400"});
    auto legacy = TestWindow::start({"--wm-name", "Café", "--no-pid", "--at", "400,400"});
    ASSERT_TRUE(normal && tool && dock && minimised && legacy);
    auto dialog = TestWindow::start({"--title", "Dialog", "--transient-for", std::to_string(normal->id()), "--at", "700,400"});
    ASSERT_TRUE(dialog);
    auto d = open();
    ASSERT_TRUE(d);

    auto s = d->window_state(normal->id());
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->visible);
    EXPECT_FALSE(s->minimised || s->child || s->tool);
    EXPECT_EQ(s->pid, static_cast<std::uint32_t>(normal->pid()));
    EXPECT_EQ(s->frame.width, 300u);
    EXPECT_EQ(s->frame.height, 200u);
    EXPECT_LT(s->client.width, 300u);  // decorations are not part of the window's own area
    EXPECT_EQ(d->client_size(normal->id()), s->client);
    EXPECT_EQ(d->window_title(normal->id()), "Обычное окно ✓");
    EXPECT_EQ(d->image_name(s->pid), "desktop_test_window");

    EXPECT_TRUE(d->window_state(tool->id())->tool);
    EXPECT_TRUE(d->window_state(dock->id())->tool);
    EXPECT_TRUE(d->window_state(dialog->id())->child);

    auto m = d->window_state(minimised->id());
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->visible);
    EXPECT_TRUE(m->minimised);
    EXPECT_TRUE(d->is_minimised(minimised->id()));
    EXPECT_FALSE(d->is_minimised(normal->id()));

    // Only a Latin-1 WM_NAME and no _NET_WM_PID: the title is converted, the server names the owner.
    EXPECT_EQ(d->window_title(legacy->id()), "Café");
    EXPECT_EQ(d->window_state(legacy->id())->pid, static_cast<std::uint32_t>(legacy->pid()));

    // Stacking order from the top: the last window mapped is above the first.
    auto all = d->windows();
    auto at = [&](std::uint64_t id) { return std::find(all.begin(), all.end(), id) - all.begin(); };
    EXPECT_LT(at(dialog->id()), at(normal->id()));
    EXPECT_LT(at(legacy->id()), at(normal->id()));

    auto titled = visible_titled_windows(*d);
    auto listed = [&](std::uint64_t id, pid_t pid) {
        return std::any_of(titled.begin(), titled.end(), [&](const TitledWindow& w) {
            return w.window == id && w.pid == static_cast<std::uint32_t>(pid);
        });
    };
    EXPECT_TRUE(listed(normal->id(), normal->pid()));
    EXPECT_TRUE(listed(minimised->id(), minimised->pid()));
    EXPECT_TRUE(listed(legacy->id(), legacy->pid()));
}

TEST(X11Desktop, AWindowIsCapturedWithItsOwnPixelsEvenWhenCovered) {
    auto under = TestWindow::start({"--title", "Under", "--color", "d03020", "--client", "240x160", "--at", "100,100", "--paint-delay", "60"});
    ASSERT_TRUE(under);
    auto over = TestWindow::start({"--title", "Over", "--color", "2040e0", "--client", "400x300", "--at", "50,50"});
    ASSERT_TRUE(over);
    auto d = open();
    ASSERT_TRUE(d);

    // The screen shows the covering window where the covered one lies.
    auto monitors = d->monitors();
    ASSERT_FALSE(monitors.empty());
    auto screen = d->capture_monitor(monitors[0].id);
    ASSERT_TRUE(screen.ok()) << screen.error();
    EXPECT_EQ(screen->width, 1920u);
    EXPECT_EQ(pixel(*screen, 220, 180), 0x2040e0u);

    // Larger than the window: the rest is black.
    auto shot = d->capture_window(under->id(), {260, 160});
    ASSERT_TRUE(shot.ok()) << shot.error();
    ASSERT_EQ(shot->width, 260u);
    ASSERT_EQ(shot->height, 160u);
    EXPECT_EQ(pixel(*shot, 0, 0), 0xd03020u);
    EXPECT_EQ(pixel(*shot, 239, 159), 0xd03020u);
    EXPECT_EQ(pixel(*shot, 250, 80), 0u);
    auto inside = d->capture_window(under->id(), {240, 160});
    ASSERT_TRUE(inside.ok());
    EXPECT_EQ(off_colour(*inside, 0xd03020), 0u);

    // Again, on a fresh connection: the window was put back on screen in between.
    auto other = open();
    auto again = other->capture_window(under->id(), {240, 160});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(off_colour(*again, 0xd03020), 0u);
}

// One connection grabs again and again while the monitors change: every grab takes the monitor as
// it is at that moment, and its pixels from where it lies.
TEST(X11Desktop, RepeatedMonitorGrabsFollowTheScreenConfiguration) {
    testing::ColourPatch marker(1300, 200, 200, 200, 0x20c040);
    ASSERT_TRUE(marker.ok());
    auto d = open();
    ASSERT_TRUE(d);
    const Handle whole = d->monitors().at(0).id;
    auto shot = d->capture_monitor(whole);
    ASSERT_TRUE(shot.ok()) << shot.error();
    EXPECT_EQ(shot->width, 1920u);
    EXPECT_EQ(pixel(*shot, 1350, 250), 0x20c040u);
    EXPECT_EQ(pixel(*shot, 1250, 250), 0u);

    struct Restore {
        ~Restore() {
            testing::run_tool({"xrandr", "--delmonitor", "GLEFT"});
            testing::run_tool({"xrandr", "--delmonitor", "GRIGHT"});
        }
    } restore;
    ASSERT_EQ(testing::run_tool({"xrandr", "--setmonitor", "*GLEFT", "960/254x1080/286+0+0", "screen"}), 0);
    ASSERT_EQ(testing::run_tool({"xrandr", "--setmonitor", "GRIGHT", "960/254x1080/286+960+0", "none"}), 0);
    const Handle left = testing::atom_of("GLEFT"), right = testing::atom_of("GRIGHT");
    auto r = d->capture_monitor(right);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->width, 960u);
    EXPECT_EQ(pixel(*r, 1350 - 960, 250), 0x20c040u);
    EXPECT_EQ(pixel(*r, 1250 - 960, 250), 0u);
    auto l = d->capture_monitor(left);
    ASSERT_TRUE(l.ok()) << l.error();
    EXPECT_EQ(l->width, 960u);

    // The same monitor, moved and made smaller.
    ASSERT_EQ(testing::run_tool({"xrandr", "--delmonitor", "GRIGHT"}), 0);
    ASSERT_EQ(testing::run_tool({"xrandr", "--setmonitor", "GRIGHT", "480/127x540/143+1280+100", "none"}), 0);
    r = d->capture_monitor(right);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->width, 480u);
    EXPECT_EQ(r->height, 540u);
    EXPECT_EQ(pixel(*r, 1350 - 1280, 250 - 100), 0x20c040u);
    EXPECT_EQ(pixel(*r, 0, 250 - 100), 0u);

    testing::run_tool({"xrandr", "--delmonitor", "GRIGHT"});
    EXPECT_FALSE(d->capture_monitor(right).ok());
    testing::run_tool({"xrandr", "--delmonitor", "GLEFT"});
    shot = d->capture_monitor(whole);
    ASSERT_TRUE(shot.ok()) << shot.error();
    EXPECT_EQ(shot->width, 1920u);
}

TEST(X11Desktop, FailuresAreValuesAndTheProcessGoesOn) {
    auto asleep = TestWindow::start({"--title", "Asleep", "--minimise"});
    ASSERT_TRUE(asleep);
    auto d = open();
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->capture_window(asleep->id(), {100, 100}).ok());

    // Ids that name nothing: each X request on them fails with an error the server sends back.
    for (std::uint64_t bogus : {std::uint64_t{0x1ffffff}, std::uint64_t{0x7fffffff}, std::uint64_t{1} << 40}) {
        EXPECT_FALSE(d->window_state(bogus));
        EXPECT_FALSE(d->client_size(bogus));
        EXPECT_EQ(d->window_title(bogus), "");
        EXPECT_FALSE(d->is_minimised(bogus));
        EXPECT_FALSE(d->capture_window(bogus, {10, 10}).ok());
        EXPECT_FALSE(d->capture_monitor(bogus).ok());
    }
    // A window that goes away: its state is gone, the connection still works.
    std::uint64_t id = asleep->id();
    asleep.reset();
    EXPECT_FALSE(d->window_state(id));
    EXPECT_FALSE(d->monitors().empty());
    EXPECT_FALSE(d->image_name(0));
    EXPECT_FALSE(d->image_name(999999999));
}

// Threads that open, use and close connections all at once (as parallel thumbnails do): the
// extension libraries' shared records of the connections stay whole. Without the set-up lock this
// ends the process (corrupted heap) within a few hundred connections.
TEST(X11Desktop, ConnectionsComeAndGoOnManyThreadsAtOnce) {
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&failed] {
            for (int i = 0; i < 150; ++i) {
                auto d = open_desktop();
                if (!d || (*d)->monitors().empty()) ++failed;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
}

}  // namespace
}  // namespace quorl::desktop

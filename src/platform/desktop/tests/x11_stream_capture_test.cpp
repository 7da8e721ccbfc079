// The main streaming capture back end against the real test desktop (Xvfb + openbox): windows of
// other processes and RandR monitors, frames read from the share's slot as the capture thread
// reads them.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "desktop_fixture.h"
#include "platform/desktop/capture.h"

namespace quorl::desktop {
namespace {

using namespace std::chrono_literals;
using testing::TestWindow;

// The exact error text that the last test requires from open() for every source it cannot find.
constexpr const char* kNotFound = "Источник не найден (окно закрыто?)";

// A copy of one slot frame, taken under the slot's lock so it stays valid after the lock is
// released; rows are packed at width * 4 bytes.
struct Frame {
    std::uint32_t width = 0, height = 0;
    std::uint64_t seq = 0;
    std::vector<std::uint8_t> bgra;

    // Packs the pixel's B, G, R bytes as 0xRRGGBB and ignores alpha: bytes 20 30 d0 ff give
    // 0xd03020.
    std::uint32_t rgb(std::uint32_t x, std::uint32_t y) const {
        const auto* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
        return (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
    }
    std::size_t count(std::function<bool(std::uint32_t)> match) const {
        std::size_t n = 0;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) n += match(rgb(x, y));
        return n;
    }
    std::size_t off_colour(std::uint32_t rgb_) const {
        return count([&](std::uint32_t px) { return px != rgb_; });
    }
    // The smallest rectangle holding every pixel that is not `rgb_`: {x0, y0, x1, y1}, inclusive.
    std::optional<std::array<std::uint32_t, 4>> off_colour_box(std::uint32_t rgb_) const {
        std::optional<std::array<std::uint32_t, 4>> box;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                if (rgb(x, y) == rgb_) continue;
                // The first off-colour pixel seeds the box and later ones widen it through
                // min/max, so an all-`rgb_` frame returns nullopt.
                if (!box) box = std::array<std::uint32_t, 4>{x, y, x, y};
                auto& b = *box;
                b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
            }
        return box;
    }
};

// One running back end with the slot and the item-closed count a share would give it.
struct Stream {
    std::unique_ptr<CaptureBackend> backend;
    // The slot and both counters are shared_ptrs. The item_closed lambda captures copies of them,
    // so a late call from the capture thread still has live objects to write to.
    std::shared_ptr<FrameSlot> slot = std::make_shared<FrameSlot>();
    std::shared_ptr<std::atomic<int>> closed = std::make_shared<std::atomic<int>>(0);
    // Records slot->seq at the moment of the close report, so a test can later prove that no frame
    // was written after it.
    std::shared_ptr<std::atomic<std::uint64_t>> seq_at_close = std::make_shared<std::atomic<std::uint64_t>>(0);
    Size opened;

    // Returns nullptr at the first failing step (making, opening or starting the back end), after
    // an EXPECT records the error; `opened` holds the size that open() reported.
    static std::unique_ptr<Stream> start(CaptureSource source) {
        auto s = std::make_unique<Stream>();
        auto made = desktop_capture_backends().main();
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error());
        if (!made) return nullptr;
        s->backend = std::move(made).value();
        auto size = s->backend->open(source);
        EXPECT_TRUE(size.ok()) << (size.ok() ? "" : size.error());
        if (!size) return nullptr;
        s->opened = *size;
        CaptureTarget t;
        t.slot = s->slot;
        t.item_closed = [closed = s->closed, at = s->seq_at_close, slot = s->slot] {
            // Taking slot->mu orders the recorded seq against any frame write that holds the same
            // lock.
            std::lock_guard lock(slot->mu);
            at->store(slot->seq);
            ++*closed;
        };
        t.clock = system_capture_clock();
        // 30 frames a second; the tests' 5 s waits leave room for many frames.
        t.fps = 30;
        auto started = s->backend->start(std::move(t));
        EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error());
        return started ? std::move(s) : nullptr;
    }

    // Read under slot->mu, like every other access to the slot, because the capture thread writes
    // it concurrently.
    std::uint64_t seq() {
        std::lock_guard lock(slot->mu);
        return slot->seq;
    }

    // The first frame written after `after` that `want` accepts, within a few seconds.
    std::optional<Frame> frame_after(std::uint64_t after, std::function<bool(const Frame&)> want = {}) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // The lock is held while a frame is copied; wait_for releases it while waiting, so the
        // back end can write.
        std::unique_lock lock(slot->mu);
        std::uint64_t seen = after;
        while (std::chrono::steady_clock::now() < deadline) {
            // Only the newest frame is seen at each wake: if seq jumps from 3 to 5, frame 4 is
            // never looked at. `seen` keeps a rejected frame from being checked twice.
            if (slot->seq > seen) {
                seen = slot->seq;
                Frame f{slot->width, slot->height, slot->seq, {slot->bgra.begin(), slot->bgra.end()}};
                if (!want || want(f)) return f;
            }
            // The 50 ms limit makes the loop re-check the deadline even when nothing notifies the
            // condition variable.
            slot->cv.wait_for(lock, 50ms);
        }
        return std::nullopt;
    }
};

// Polls `cond` every 10 ms and gives up with false once about 5 s have passed.
bool wait_until(std::function<bool()> cond) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The pointer where no test window lies.
void park_pointer() { testing::move_pointer(1915, 1075); }

// The covered window repaints only after 60 ms. A frame of the right colour therefore shows that
// capture waited for that repaint, and that it did not read the covering window from the screen.
TEST(X11StreamCapture, ACoveredWindowIsStreamedInItsOwnColoursAtAnEvenSize) {
    park_pointer();
    // The covered window paints slowly: its first frame waits for the repaint.
    auto under = TestWindow::start({"--title", "Under", "--color", "d03020", "--client", "241x161", "--at", "100,100",
                                    "--paint-delay", "60"});
    auto over = TestWindow::start({"--title", "Over", "--color", "2040e0", "--client", "400x300", "--at", "50,50"});
    ASSERT_TRUE(under && over);
    auto s = Stream::start({CaptureSource::Kind::window, under->id()});
    ASSERT_TRUE(s);
    // open() reports the full odd size; only the streamed frames are cut down to even dimensions.
    EXPECT_EQ(s->opened, (Size{241, 161}));
    auto f = s->frame_after(0);
    ASSERT_TRUE(f);
    // 241 x 161 gives 240 x 160, the largest even size inside the window.
    EXPECT_EQ(f->width, 240u);  // the last column and row are dropped
    EXPECT_EQ(f->height, 160u);
    EXPECT_EQ(f->off_colour(0xd03020), 0u);
    EXPECT_EQ(s->closed->load(), 0);
}

TEST(X11StreamCapture, AResizedWindowIsStreamedAtItsNewEvenSize) {
    park_pointer();
    auto w = TestWindow::start({"--title", "Grows", "--color", "20a0c0", "--client", "300x200", "--at", "200,200"});
    ASSERT_TRUE(w);
    auto s = Stream::start({CaptureSource::Kind::window, w->id()});
    ASSERT_TRUE(s);
    auto first = s->frame_after(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 300u);
    EXPECT_EQ(first->off_colour(0x20a0c0), 0u);

    struct Case {
        unsigned width, height, even_width, even_height;
    };
    // Each resize waits for a frame newer than the last one accepted, so the frame of the previous
    // size cannot pass.
    std::uint64_t seq = first->seq;
    for (const Case c : {Case{321, 211, 320, 210}, Case{201, 151, 200, 150}}) {
        ASSERT_EQ(testing::run_tool({"xdotool", "windowsize", std::to_string(w->id()), std::to_string(c.width),
                                     std::to_string(c.height)}),
                  0);
        // Matches on the even width alone: 321 becomes 320 and 201 becomes 200; the height is then
        // checked against 210 or 150.
        auto f = s->frame_after(seq, [&](const Frame& f) { return f.width == c.even_width; });
        ASSERT_TRUE(f) << c.width;
        EXPECT_EQ(f->height, c.even_height);
        // The newly exposed parts are painted before the frame is taken.
        EXPECT_EQ(f->off_colour(0x20a0c0), 0u) << c.width;
        seq = f->seq;
    }
}

TEST(X11StreamCapture, AClosedWindowIsReportedOnceAndWritesNoMore) {
    park_pointer();
    auto w = TestWindow::start({"--title", "Closes", "--color", "c0c020", "--client", "200x100"});
    ASSERT_TRUE(w);
    auto s = Stream::start({CaptureSource::Kind::window, w->id()});
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->frame_after(0));
    // Destroying TestWindow ends the test_window process, and with it the X window.
    w.reset();  // the program ends: its window is destroyed
    ASSERT_TRUE(wait_until([&] { return s->closed->load() > 0; }));
    testing::move_pointer(50, 50);  // would be a new frame of a live window
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(s->closed->load(), 1);
    // The sequence has not moved since the close report, so the back end wrote no frame after
    // reporting.
    EXPECT_EQ(s->seq(), s->seq_at_close->load());
    s->backend->stop();
    // stop() after the report must not report the close a second time.
    EXPECT_EQ(s->closed->load(), 1);

    // Closed while the share stops: at most one report, and none once stop() has returned.
    auto w2 = TestWindow::start({"--title", "Closes too", "--color", "c0c020", "--client", "200x100"});
    ASSERT_TRUE(w2);
    auto s2 = Stream::start({CaptureSource::Kind::window, w2->id()});
    ASSERT_TRUE(s2);
    ASSERT_TRUE(s2->frame_after(0));
    // The window closes on another thread while stop() runs, so the close and the stop race.
    std::thread closer([&] { w2.reset(); });
    s2->backend->stop();
    // Read as soon as stop() returns. The later check that the count is unchanged shows that no
    // report arrives after stop().
    const int reported = s2->closed->load();
    closer.join();
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(reported, 1);
    EXPECT_EQ(s2->closed->load(), reported);
}

TEST(X11StreamCapture, AWindowNotShownWaitsForTheMapAndAMinimisedOneFreezes) {
    park_pointer();
    auto w = TestWindow::start({"--title", "Sleeper", "--color", "30a050", "--client", "200x150", "--minimise",
                                "--at", "400,300"});
    ASSERT_TRUE(w);
    const std::string id = std::to_string(w->id());
    auto s = Stream::start({CaptureSource::Kind::window, w->id()});
    ASSERT_TRUE(s);
    // The size is known from the unmapped window even though no frame can be taken yet.
    EXPECT_EQ(s->opened, (Size{200, 150}));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(s->seq(), 0u);  // nothing to show yet

    auto desktop = open_desktop();
    ASSERT_TRUE(desktop.ok());
    // Two rounds show that a stream frozen by minimising resumes on the next restore, more than
    // once.
    for (int round = 0; round < 2; ++round) {
        const std::uint64_t before = s->seq();
        ASSERT_EQ(testing::run_tool({"xdotool", "windowactivate", id}), 0);
        auto f = s->frame_after(before);
        ASSERT_TRUE(f) << "round " << round;
        EXPECT_EQ(f->width, 200u);
        EXPECT_EQ(f->off_colour(0x30a050), 0u);

        ASSERT_EQ(testing::run_tool({"xdotool", "windowminimize", id}), 0);
        // A separate desktop connection waits until the window manager really marks the window
        // minimised, and the 100 ms sleep lets a frame already in flight land before `frozen` is
        // read.
        ASSERT_TRUE(wait_until([&] { return (*desktop)->is_minimised(w->id()); }));
        std::this_thread::sleep_for(100ms);
        const std::uint64_t frozen = s->seq();
        // The pointer crosses where the window was: no frame while it is minimised.
        for (int i = 0; i < 8; ++i) {
            // These screen points lie inside the window's former area at 400,300 (about 200 x
            // 150).
            testing::move_pointer(420 + i * 20, 320 + i * 10);
            std::this_thread::sleep_for(40ms);
        }
        EXPECT_EQ(s->seq(), frozen) << "round " << round;
        park_pointer();
    }
    EXPECT_EQ(s->closed->load(), 0);
}

TEST(X11StreamCapture, AMonitorStreamHoldsOnlyItsRectangleAndEndsWhenItGoes) {
    park_pointer();
    testing::ColourPatch green(1300, 200, 200, 200, 0x20c040);
    testing::ColourPatch red(100, 100, 200, 200, 0xe02020);
    ASSERT_TRUE(green.ok() && red.ok());
    struct Restore {
        ~Restore() {
            testing::run_tool({"xrandr", "--delmonitor", "SLEFT"});
            testing::run_tool({"xrandr", "--delmonitor", "SRIGHT"});
        }
    } restore;
    ASSERT_EQ(testing::run_tool({"xrandr", "--setmonitor", "*SLEFT", "960/254x1080/286+0+0", "screen"}), 0);
    ASSERT_EQ(testing::run_tool({"xrandr", "--setmonitor", "SRIGHT", "960/254x1080/286+960+0", "none"}), 0);

    // SRIGHT covers x 960..1919. The green patch at x 1300..1499 lies on it; the red one at x
    // 100..299 lies on SLEFT.
    auto s = Stream::start({CaptureSource::Kind::monitor, testing::atom_of("SRIGHT")});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->opened, (Size{960, 1080}));
    auto f = s->frame_after(0);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->width, 960u);
    ASSERT_EQ(f->height, 1080u);
    // The whole green patch at its place on this monitor, nothing of the other monitor's red one.
    EXPECT_EQ(f->count([](std::uint32_t px) { return px == 0x20c040; }), 200u * 200u);
    // 1300 - 960 = 340 is the patch's first column on this monitor; column 339 must still be
    // black.
    EXPECT_EQ(f->rgb(1300 - 960, 200), 0x20c040u);
    EXPECT_EQ(f->rgb(1299 - 960, 200), 0u);
    EXPECT_EQ(f->count([](std::uint32_t px) { return px == 0xe02020; }), 0u);

    // A change on the monitor is a new frame.
    const std::uint64_t seq = f->seq;
    testing::ColourPatch blue(1600, 600, 100, 100, 0x2040e0);
    ASSERT_TRUE(blue.ok());
    // The blue patch spans screen x 1600..1699, so monitor column 1650 - 960 = 690 lies inside it.
    auto g = s->frame_after(seq, [](const Frame& g) { return g.rgb(1650 - 960, 650) == 0x2040e0; });
    EXPECT_TRUE(g);

    // Deleting the monitor should end the stream with exactly one close report, which is checked
    // after a 200 ms grace period.
    ASSERT_EQ(testing::run_tool({"xrandr", "--delmonitor", "SRIGHT"}), 0);
    ASSERT_TRUE(wait_until([&] { return s->closed->load() > 0; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(s->closed->load(), 1);
}

TEST(X11StreamCapture, PointerMovesAloneGiveFramesWithTheCursorAtItsNewPlace) {
    park_pointer();
    auto w = TestWindow::start({"--title", "Pointer", "--color", "8040a0", "--client", "400x300", "--at", "300,300"});
    ASSERT_TRUE(w);
    auto s = Stream::start({CaptureSource::Kind::window, w->id()});
    ASSERT_TRUE(s);
    auto first = s->frame_after(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->off_colour(0x8040a0), 0u);  // the pointer is elsewhere

    std::uint64_t seq = first->seq;
    // The coordinates are passed together with the window id and are checked directly against
    // frame coordinates.
    for (const auto& at : {std::pair{100u, 100u}, std::pair{300u, 200u}}) {
        const std::uint32_t x = at.first, y = at.second;
        testing::move_pointer(static_cast<int>(x), static_cast<int>(y), w->id());
        // The cursor (whatever its shape) lies around the pointer's position, and only there.
        auto f = s->frame_after(seq, [&](const Frame& f) {
            auto box = f.off_colour_box(0x8040a0);
            // The +1 on the right and bottom edges lets the pointer sit just past the last
            // off-colour pixel, for a cursor whose hot spot is its corner.
            return box && (*box)[0] <= x && x <= (*box)[2] + 1 && (*box)[1] <= y && y <= (*box)[3] + 1;
        });
        ASSERT_TRUE(f) << x << "," << y;
        auto box = *f->off_colour_box(0x8040a0);
        // A box under 64 x 64 means the off-colour pixels lie only around the cursor, not across
        // the frame.
        EXPECT_LT(box[2] - box[0], 64u);
        EXPECT_LT(box[3] - box[1], 64u);
        seq = f->seq;
    }
}

// A window that nothing covers is read from the screen; the stream must switch to the window's
// own pixels whenever another window lies over it or part of it leaves the screen, and back.
// Each step moves the pointer into the window, which gives a frame read anew with the cursor in.
TEST(X11StreamCapture, AWindowKeepsItsOwnPixelsAsOthersCoverItAndAsItLeavesTheScreen) {
    park_pointer();
    // The cover window, placed at 300,250 with 200 x 150, overlaps the lower right of the shared
    // window at 200,200 with 300 x 200.
    constexpr std::uint32_t own = 0xc08030, cover_colour = 0x2040e0;
    auto w = TestWindow::start({"--title", "Shared", "--color", "c08030", "--client", "300x200", "--at", "200,200"});
    ASSERT_TRUE(w);
    auto s = Stream::start({CaptureSource::Kind::window, w->id()});
    ASSERT_TRUE(s);
    auto first = s->frame_after(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->off_colour(own), 0u);

    std::uint64_t seq = first->seq;
    // A frame with the cursor at (x, y) of the window; off its colour only around the cursor.
    auto frame_with_pointer_at = [&](int x, int y) {
        testing::move_pointer(x, y, w->id());
        auto f = s->frame_after(seq, [&](const Frame& f) {
            auto box = f.off_colour_box(own);
            return box && (*box)[0] <= std::uint32_t(x) && std::uint32_t(x) <= (*box)[2] + 1 &&
                   (*box)[1] <= std::uint32_t(y) && std::uint32_t(y) <= (*box)[3] + 1;
        });
        if (f) seq = f->seq;
        return f;
    };
    auto expect_only_cursor = [&](const Frame& f, const char* step) {
        EXPECT_EQ(f.width, 300u) << step;
        // No cover-coloured pixel means the covered part came from the window itself, not from the
        // screen.
        EXPECT_EQ(f.count([&](std::uint32_t px) { return px == cover_colour; }), 0u) << step;
        auto box = *f.off_colour_box(own);
        EXPECT_LT(box[2] - box[0], 64u) << step;
        EXPECT_LT(box[3] - box[1], 64u) << step;
    };

    auto cover = TestWindow::start({"--title", "Cover", "--color", "2040e0", "--client", "200x150", "--at", "300,250"});
    ASSERT_TRUE(cover);
    // Two pointer positions per step force at least two fresh frames in each state.
    for (const auto& at : {std::pair{30, 30}, std::pair{60, 40}}) {
        auto f = frame_with_pointer_at(at.first, at.second);
        ASSERT_TRUE(f) << "covered";
        expect_only_cursor(*f, "covered");
    }

    cover.reset();
    for (const auto& at : {std::pair{250, 150}, std::pair{200, 120}}) {
        auto f = frame_with_pointer_at(at.first, at.second);
        ASSERT_TRUE(f) << "uncovered";
        expect_only_cursor(*f, "uncovered");
    }

    // Moving to x -150 puts the left 150 columns off screen. Pointer x 250 and 220 map to screen x
    // 100 and 70, which are still visible.
    ASSERT_EQ(testing::run_tool({"xdotool", "windowmove", "--sync", std::to_string(w->id()), "-150", "300"}), 0);
    for (const auto& at : {std::pair{250, 100}, std::pair{220, 60}}) {
        auto f = frame_with_pointer_at(at.first, at.second);
        ASSERT_TRUE(f) << "partly off the screen";
        expect_only_cursor(*f, "partly off the screen");
    }
    EXPECT_EQ(s->closed->load(), 0);
}

TEST(X11StreamCapture, SourcesThatCannotBeFoundFailWithTheShareText) {
    auto made = desktop_capture_backends().main();
    ASSERT_TRUE(made.ok()) << made.error();
    auto& b = *made;
    // The sources are an id that names no window, one wider than 32 bits, zero, an atom that names
    // no monitor, and a monitor handle wider than 32 bits.
    for (CaptureSource bad : {CaptureSource{CaptureSource::Kind::window, 0x1ffffff},
                              CaptureSource{CaptureSource::Kind::window, std::uint64_t{1} << 40},
                              CaptureSource{CaptureSource::Kind::window, 0},
                              CaptureSource{CaptureSource::Kind::monitor, testing::atom_of("NO_SUCH_MONITOR")},
                              CaptureSource{CaptureSource::Kind::monitor, std::uint64_t{1} << 40}}) {
        auto r = b->open(bad);
        ASSERT_FALSE(r.ok()) << bad.handle;
        EXPECT_EQ(r.error(), kNotFound);
    }
    CaptureTarget t;
    t.slot = std::make_shared<FrameSlot>();
    // start() without a successful open() must fail.
    EXPECT_FALSE(b->start(t).ok());  // nothing opened
    // Calling stop() twice, with nothing running, must simply return.
    b->stop();
    b->stop();
}

}  // namespace
}  // namespace quorl::desktop

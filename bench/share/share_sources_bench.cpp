// Wall time of one share-source listing (monitors and windows with their thumbnails) with 20
// windows of other processes on a 1920 x 1080 screen, most of them partly or wholly covered.
// Run it on a desktop:
//
//   scripts/with-desktop build/bench/share/share_sources_bench [rounds]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "share/share_sources.h"

using namespace quorl;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    // Cascaded like a busy desktop: 20 windows of 400x300 to 1200x800, each overlapping the last.
    std::vector<std::unique_ptr<desktop::testing::TestWindow>> windows;
    for (int i = 0; i < 20; ++i) {
        const int w = 400 + (i % 5) * 200, h = 300 + (i % 4) * 150;
        const std::string colour = std::to_string(100000 + i * 37);
        auto win = desktop::testing::TestWindow::start({"--title", "Window " + std::to_string(i), "--color", colour,
                                                        "--outer", std::to_string(w) + "x" + std::to_string(h), "--at",
                                                        std::to_string(40 * i) + "," + std::to_string(25 * i)});
        if (!win) {
            std::fprintf(stderr, "test window %d did not come up (run inside scripts/with-desktop)\n", i);
            return 1;
        }
        windows.push_back(std::move(win));
    }

    const share::OwnProgram own = share::own_program(0);
    std::vector<double> times;
    std::size_t sources = 0, thumbs = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        auto listed = share::list_share_sources(desktop::open_desktop, own);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!listed) {
            std::fprintf(stderr, "listing failed: %s\n", listed.error().c_str());
            return 1;
        }
        sources = listed->size();
        thumbs = static_cast<std::size_t>(std::count_if(listed->begin(), listed->end(), [](const auto& s) { return s.thumb.has_value(); }));
    }
    std::sort(times.begin(), times.end());
    std::printf("screen_sources, 20 windows on 1920x1080, %d rounds: %zu sources (%zu with thumbnails)\n", rounds, sources,
                thumbs);
    std::printf("  wall time: median %.1f ms, min %.1f ms, max %.1f ms (goal <= 300 ms)\n", times[times.size() / 2],
                times.front(), times.back());
    return 0;
}

// Wall time of one share-source listing (monitors and windows with their thumbnails) with 20 and
// then 50 windows of other processes on a 1920 x 1080 screen, most of them partly or wholly
// covered; with the process's CPU time and the most threads it ran at once during a listing.
// Run it on a desktop:
//
//   scripts/with-desktop build/bench/share/share_sources_bench [rounds]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "x_server_cpu.h"
#include "desktop_fixture.h"
#include "share/session/share_sources.h"

using namespace quorl;
using bench::process_cpu_ms;
using bench::server_pid;
using Clock = std::chrono::steady_clock;

namespace {

// Threads of this process right now.
int thread_count() {
    // Scans the status lines for the one starting "Threads:" and parses the number after it;
    // returns 0 if that line is missing or the file cannot be read.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return 0;
}

// Adds user and system time over all threads of the process. For example, 1 s + 500000 µs of user
// time and 0 s + 250000 µs of system time give 1000 + 750 = 1750 ms.
double cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const share::OwnProgram own = share::own_program(0);
    std::vector<std::unique_ptr<desktop::testing::TestWindow>> windows;
    // The windows vector persists across passes, so the 50-window pass keeps the first 20 windows
    // and starts only 30 more, because the inner loop begins at windows.size().
    for (int count : {20, 50}) {
        // Cascaded like a busy desktop: windows of 400x300 to 1200x800, each overlapping the last.
        for (int i = static_cast<int>(windows.size()); i < count; ++i) {
            // For i = 7 this gives an 800x750 window at (280,175); for i = 13, a 1000x450 window
            // at (520,25), since 325 % 300 is 25.
            const int w = 400 + (i % 5) * 200, h = 300 + (i % 4) * 150;
            const std::string colour = std::to_string(100000 + i * 37);
            auto win = desktop::testing::TestWindow::start(
                {"--title", "Window " + std::to_string(i), "--color", colour, "--outer",
                 std::to_string(w) + "x" + std::to_string(h), "--at",
                 std::to_string((40 * i) % 800) + "," + std::to_string((25 * i) % 300)});
            if (!win) {
                std::fprintf(stderr, "test window %d did not come up (run inside scripts/with-desktop)\n", i);
                return 1;
            }
            windows.push_back(std::move(win));
        }

        std::vector<double> times, cpu;
        // The server's CPU time is read once before all rounds and once after, and the difference
        // is divided by rounds; if no server pid is found, -1 is printed instead.
        const pid_t server = server_pid();
        const double server0 = process_cpu_ms(server);
        std::size_t sources = 0, thumbs = 0;
        std::atomic<int> most_threads{0};
        for (int r = 0; r < rounds; ++r) {
            std::atomic<bool> done{false};
            // Polls the thread count every 200 µs while the listing runs, keeping the highest
            // value seen. This polling thread's own CPU time counts in cpu_ms, since that covers
            // the whole process.
            std::thread watch([&] {
                while (!done) {
                    most_threads = std::max(most_threads.load(), thread_count() - 2);  // less main and watcher
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
            const double cpu0 = cpu_ms();
            const auto start = Clock::now();
            auto listed = share::list_share_sources(desktop::open_desktop, own);
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            cpu.push_back(cpu_ms() - cpu0);
            // The watcher is stopped and joined before the result is checked. Returning while it
            // is still joinable would call std::terminate.
            done = true;
            watch.join();
            if (!listed) {
                std::fprintf(stderr, "listing failed: %s\n", listed.error().c_str());
                return 1;
            }
            // Both counts are overwritten each round, so the printed figures come from the last
            // round only.
            sources = listed->size();
            thumbs = static_cast<std::size_t>(
                std::count_if(listed->begin(), listed->end(), [](const auto& s) { return s.thumb.has_value(); }));
        }
        const double server_ms = server > 0 ? (process_cpu_ms(server) - server0) / rounds : -1;
        // Sorting lets the median be read at index size/2; with 20 rounds, that is the upper of
        // the two middle values, index 10.
        std::sort(times.begin(), times.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("screen_sources, %d windows on 1920x1080, %d rounds: %zu sources (%zu with thumbnails)\n", count,
                    rounds, sources, thumbs);
        std::printf("  wall time: median %.1f ms, min %.1f ms, max %.1f ms%s\n", times[times.size() / 2],
                    times.front(), times.back(), count == 50 ? " (goal <= 150 ms)" : "");
        std::printf("  CPU time (all threads): median %.1f ms; most threads at once: %d\n", cpu[cpu.size() / 2],
                    most_threads.load());
        std::printf("  X server CPU time: %.1f ms per listing\n", server_ms);
    }
    return 0;
}

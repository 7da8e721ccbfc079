// Time to convert one captured frame into a 1920 x 1080 NV12 pool frame: placed as it is at even
// and at odd offsets, enlarged, enlarged to an odd offset, and reduced. Run by hand:
//
//   build/bench/hwenc/nv12_convert_bench [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "bench_frames.h"
#include "share/gpu/converter.h"

using namespace quorl;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    struct Case {
        const char* what;
        std::uint32_t w, h;
    } cases[] = {
        {"1920x1080 as it is (0, 0)", 1920, 1080},
        {"1920x1000 placed at even offset (0, 40)", 1920, 1000},
        {"1920x1002 placed at odd offset (0, 39)", 1920, 1002},
        {"1280x720 enlarged to fill", 1280, 720},
        {"1000x800 enlarged to 1350x1080 at odd offset (285, 0)", 1000, 800},
        {"2560x1440 reduced to fill", 2560, 1440},
        {"3840x2160 reduced to fill", 3840, 2160},
    };
    std::printf("NV12 conversion into a 1920x1080 pool frame, %d frames each (median, max per frame)\n", frames);
    for (const Case& c : cases) {
        // Each case gets a fresh pool, converter and index, so no state from one input size
        // carries over to the next.
        auto pool = hwenc::make_nv12_pool(1920, 1080);
        if (!pool) return 1;
        const auto input = bench_frames(c.w, c.h, 4);
        std::optional<gpu::Converter> converter;
        std::size_t index = 0;
        std::vector<double> times;
        for (int i = 0; i < frames; ++i) {
            const auto& px = input[static_cast<std::size_t>(i) % input.size()];
            // Only the convert_frame call is timed; frame generation happened before the loop.
            const auto start = Clock::now();
            auto written = gpu::convert_frame(converter, *pool, index, {px.data(), c.w * 4u, c.w, c.h});
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!written) {
                std::fprintf(stderr, "%s: %s\n", c.what, written.error().c_str());
                return 1;
            }
        }
        std::sort(times.begin(), times.end());
        // For 300 frames the median is the 151st smallest time (index 150) and the last entry is
        // the maximum.
        std::printf("  %-56s %6.2f ms  %6.2f ms\n", c.what, times[times.size() / 2], times.back());
    }
    return 0;
}

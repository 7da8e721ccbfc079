// The conversion of captured frames, per frame and thread CPU, at the sizes a share meets: the
// software path (BGRA fitted to the stream, into I420; beside it the two-step way of converting
// the whole frame first and scaling the three planes after) and the hardware path's NV12
// converter. Each source is one of eight pictures in turn, so that the frame is not already in the
// cache as a grabbed one is not. Run once with libyuv's own CPU detection and once with its SIMD
// paths switched off, which shows that the build uses them.
//
//   build/bench/share/convert_bench [frames]
#include <libyuv/cpu_id.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "share/gpu/converter.h"
#include "share/gpu/fit_size.h"
#include "share/gpu/frame_convert.h"
#include "share/hwenc/nv12_pool.h"
#include "cpu_clock.h"

namespace {

using namespace quorl;

using bench::thread_cpu_ms;

struct Case {
    std::uint32_t w, h, stream_w, stream_h;
};

void run(const Case& c, int frames) {
    constexpr int kPictures = 8;
    std::vector<std::vector<std::uint8_t>> pictures(kPictures);
    for (int i = 0; i < kPictures; ++i) {
        auto& px = pictures[i];
        px.resize(static_cast<std::size_t>(c.w) * c.h * 4);
        std::uint32_t seed = 12345u + i;
        for (auto& b : px) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    }
    const std::size_t stride = static_cast<std::size_t>(c.w) * 4;
    // The software path's stream is at most 1280 x 720.
    const desktop::Size soft = gpu::fit_size(c.w, c.h, std::min(c.stream_w, 1280u), std::min(c.stream_h, 720u));
    gpu::I420Buffer full, scaled, fitted;
    std::vector<std::uint8_t> scratch;
    double two_step = 0, one_pass = 0, nv12 = 0;
    for (int f = 0; f < frames; ++f) {
        const auto* px = pictures[f % kPictures].data();
        double t = thread_cpu_ms();
        (void)gpu::bgra_to_i420(px, stride, c.w, c.h, full);
        if (soft != desktop::Size{c.w, c.h}) (void)gpu::scale_i420(full, scaled, soft.width, soft.height);
        double t2 = thread_cpu_ms();
        two_step += t2 - t;
        (void)gpu::bgra_to_i420_fitted(px, stride, c.w, c.h, soft.width, soft.height, scratch, fitted);
        one_pass += thread_cpu_ms() - t2;
    }
    auto pool = hwenc::make_nv12_pool(c.stream_w, c.stream_h);
    std::optional<gpu::Converter> converter;
    std::size_t index = 0;
    if (pool) {
        for (int f = 0; f < frames; ++f) {
            const gpu::BgraView view{pictures[f % kPictures].data(), stride, c.w, c.h};
            const double t = thread_cpu_ms();
            (void)gpu::convert_frame(converter, *pool, index, view);
            nv12 += thread_cpu_ms() - t;
        }
    }
    std::printf("%4ux%-4u -> %4ux%-4u  software (%ux%u): two steps %5.2f  one pass %5.2f   NV12 %5.2f ms/frame\n", c.w, c.h,
                c.stream_w, c.stream_h, soft.width, soft.height, two_step / frames, one_pass / frames,
                pool ? nv12 / frames : -1.0);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    const Case cases[] = {{1920, 1080, 1280, 720}, {1920, 1080, 1920, 1080}, {2560, 1440, 1280, 720}};
    std::printf("libyuv: SSSE3 %s, AVX2 %s\n", libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3) ? "yes" : "no",
                libyuv::TestCpuFlag(libyuv::kCpuHasAVX2) ? "yes" : "no");
    for (const Case& c : cases) run(c, frames);
    libyuv::MaskCpuFlags(1);  // plain C only
    std::printf("libyuv without its SIMD paths:\n");
    for (const Case& c : cases) run(c, frames / 4 + 1);
    return 0;
}

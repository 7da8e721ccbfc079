// CPU per 1080p frame of the hardware path's own work (frame conversion into the NV12 pool, hand-
// over to the encoder, collecting its units) beside the encoding itself, with OpenH264 standing in
// for the graphics card's encoder (on a machine with one, the encoding leaves the CPU). Run by hand:
//
//   build/bench/hwenc/hw_path_bench [frames]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "bench_frames.h"
#include "share/gpu/converter.h"
#include "share/hwenc/hw_encoder.h"
#include "platform/vaenc/fake_render_nodes.h"

using namespace quorl;

namespace {

// Returns the reading of the given CPU-time clock in milliseconds; the loop reads this thread's
// own clock, and the process clock is read only at the start and end to capture the other threads'
// work as well.
double cpu_ms(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    constexpr std::uint32_t w = 1920, h = 1080, fps = 30;
    // The only render node offered names openh264enc as its element, so the encoder opened below
    // runs in this process and its CPU shows up in the process clock.
    vaenc::FakeRenderNodes nodes({{"/dev/dri/renderD128", true, "OpenH264 stand-in", "openh264enc"}});
    // 2500 is the bitrate in kbit/s, as the first report line states.
    auto opened = hwenc::open_hw_encoder({&nodes, &vaenc::gstreamer_engine()}, w, h, fps, 2500);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        return 1;
    }
    hwenc::HwEncoder enc = std::move(opened).value();
    auto pool = hwenc::make_nv12_pool(w, h);
    if (!pool) return 1;
    // Eight frames are cycled, frame i using input[i % 8]; the detail blocks in bench_frames shift
    // between them, so consecutive frames differ.
    const auto input = bench_frames(w, h, 8);
    // The converter and index outlive the loop and go to every convert_frame call, so whatever the
    // first call sets up is reused by the rest.
    std::optional<gpu::Converter> converter;
    std::size_t index = 0;
    std::vector<hwenc::EncodedUnit> units;
    double convert = 0, submit = 0, collect = 0;
    // Each frame adds 1'000'000 / 30 = 33333 to the timestamp, so frame n carries 1'000'000 +
    // 33333·n.
    std::uint64_t timestamp = 1'000'000;

    const double process_start = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
    const double thread_start = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
    double waiting = 0;
    for (int i = 0; i < frames; ++i) {
        // Waiting for the encoder to ask is not the path's work; the capture thread paces instead.
        const double wait_start = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
        // Collects units until the encoder reports it needs input, sleeping 200 µs only when a
        // collection still leaves need_input at zero.
        while (enc.need_input == 0) {
            if (!hwenc::encode_frame_hw(enc, units)) return 1;
            if (enc.need_input == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        double t = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
        waiting += t - wait_start;
        const auto& px = input[static_cast<std::size_t>(i) % input.size()];
        auto written = gpu::convert_frame(converter, *pool, index, {px.data(), w * 4, w, h});
        if (!written) return 1;
        double t2 = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
        convert += t2 - t;
        if (!hwenc::submit_hw_frame(enc, (*pool)[*written], timestamp)) return 1;
        timestamp += 1'000'000 / fps;
        t = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
        submit += t - t2;
        if (!hwenc::encode_frame_hw(enc, units)) return 1;
        collect += cpu_ms(CLOCK_THREAD_CPUTIME_ID) - t;
    }
    // Keeps collecting every millisecond until there is one unit per submitted frame.
    while (units.size() < static_cast<std::size_t>(frames)) {
        if (!hwenc::encode_frame_hw(enc, units)) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double thread_total = cpu_ms(CLOCK_THREAD_CPUTIME_ID) - thread_start;
    // Process CPU minus this thread's CPU is the CPU of every other thread, which is reported as
    // the encoder element's.
    const double encoding = cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - process_start - thread_total;
    std::size_t bytes = 0;
    for (const auto& u : units) bytes += u.data.size();

    std::printf("hardware path, 1920x1080 -> 1920x1080@%u, 2500 kbit/s, %d frames (%zu units, %.0f kbit/s)\n", fps, frames,
                units.size(), bytes * 8.0 / 1000 / (frames / double(fps)));
    std::printf("  per frame, CPU of the capture side: conversion %.2f ms, hand-over %.2f ms, collecting units %.3f ms "
                "(total %.2f ms)\n",
                convert / frames, submit / frames, collect / frames, (convert + submit + collect) / frames);
    std::printf("  per frame, CPU of the encoder element (OpenH264 and its NV12-to-I420 step): %.2f ms\n",
                encoding / frames);
    std::printf("  (polling while the encoder was busy: %.2f ms per frame, not part of the path)\n", waiting / frames);
    return 0;
}

// The software path's per-frame cost without the grab: a 1920×1080 BGRA picture handed over
// through the frame slot, converted to I420, scaled to 1280×720 and encoded with OpenH264 at
// 2500 kbit/s, 30 fps, screen content. Static (the same picture every frame) and moving (a
// pattern that shifts every frame); thread CPU time per stage over 300 frames. Beside it, the
// same work by GStreamer (videotestsrc → videoconvert → videoscale → openh264enc), process CPU.
//
//   build/bench/share/capture_encode_bench
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "share/gpu/fit_size.h"
#include "share/gpu/frame_convert.h"
#include "platform/desktop/capture.h"
#include "platform/media/h264_encoder.h"
#include "cpu_clock.h"

namespace {

using namespace quorl;

using bench::thread_cpu_ms;

// Fills a BGRA buffer with 4 bytes per pixel and a row stride of w*4; the index is computed in
// size_t. Blue comes from 8x8 blocks, green is u^v, and red alternates 30/230 in a 64-pixel
// checker. A shift moves the pattern shift pixels across and shift/2 down.
void paint(std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h, std::uint32_t shift) {
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            const std::uint32_t u = x + shift, v = y + shift / 2;
            p[0] = static_cast<std::uint8_t>((u / 8) * 13 ^ (v / 8) * 7);
            p[1] = static_cast<std::uint8_t>(u ^ v);
            p[2] = static_cast<std::uint8_t>(((u / 64 + v / 64) & 1) ? 230 : 30);
            p[3] = 255;
        }
}

void run(bool moving) {
    constexpr std::uint32_t w = 1920, h = 1080, frames = 300;
    // The encoder and the scale step both use the size fit_size returns, so the scaled frame
    // matches what the encoder expects.
    const desktop::Size out = gpu::fit_size(w, h, 1280, 720);
    auto encoder = media::H264Encoder::create({static_cast<int>(out.width), static_cast<int>(out.height), 30, 2500000, true, true});
    if (!encoder) {
        std::printf("encoder: %s\n", encoder.error().c_str());
        return;
    }
    // For the moving case, 30 pictures are painted with shifts 0, 16, … 464 and cycled by f%30, so
    // consecutive frames always differ. For the static case, one picture is reused for every
    // frame.
    std::vector<std::vector<std::uint8_t>> pictures(moving ? 30 : 1, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4));
    for (std::size_t i = 0; i < pictures.size(); ++i) paint(pictures[i], w, h, static_cast<std::uint32_t>(i * 16));

    desktop::FrameSlot slot;
    gpu::I420Buffer full, scaled;
    double hand_over = 0, convert = 0, scale = 0, encode = 0;
    std::size_t bytes = 0;
    for (std::uint32_t f = 0; f < frames; ++f) {
        const auto& px = pictures[f % pictures.size()];
        // t and t2 leapfrog, so each stage's interval starts where the previous one ended and the
        // four stages add up to the loop's thread CPU.
        double t = thread_cpu_ms();
        slot.write(px.data(), static_cast<std::size_t>(w) * 4, w, h);
        double t2 = thread_cpu_ms();
        hand_over += t2 - t;
        {
            // Reads the slot's copy under its mutex, as a consumer of the slot would; the lock's
            // cost lands in convert.
            std::lock_guard l(slot.mu);
            (void)gpu::bgra_to_i420(slot.bgra.data(), static_cast<std::size_t>(slot.width) * 4, slot.width, slot.height, full);
        }
        t = thread_cpu_ms();
        convert += t - t2;
        (void)gpu::scale_i420(full, scaled, out.width, out.height);
        t2 = thread_cpu_ms();
        scale += t2 - t;
        media::I420Frame frame{static_cast<int>(scaled.width()), static_cast<int>(scaled.height()), scaled.y(), scaled.u(),
                               scaled.v(), scaled.stride_y(), scaled.stride_uv(), scaled.stride_uv()};
        auto unit = (*encoder)->encode(frame, 1000000 + static_cast<std::int64_t>(f) * 33333);
        encode += thread_cpu_ms() - t2;
        // A failed encode adds no bytes, but its time still counts.
        if (unit) bytes += unit->annexb.size();
    }
    // The bitrate is bytes*8 over frames/30 seconds, divided by 1000. With 300 frames that is 10
    // s, so 3125000 bytes gives 2500 kbit/s.
    std::printf("%-8s hand-over %.2f  convert %.2f  scale %.2f  overhead %.2f  encode %.2f  total %.2f ms/frame  (%.0f kbit/s)\n",
                moving ? "moving" : "static", hand_over / frames, convert / frames, scale / frames,
                (hand_over + convert + scale) / frames, encode / frames, (hand_over + convert + scale + encode) / frames,
                bytes * 8.0 / (frames / 30.0) / 1000);
}

// RUSAGE_CHILDREN counts only children that have ended and been waited for. std::system waits, so
// the difference before and after covers the gst-launch run.
double children_cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec * 1e3 + u.ru_utime.tv_usec / 1e3 + u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec / 1e3;
}

void gstreamer(bool moving) {
    const std::string pattern = moving ? "pattern=ball motion=sweep" : "pattern=smpte";
    const std::string cmd =
        "gst-launch-1.0 -q videotestsrc num-buffers=300 " + pattern +
        " ! video/x-raw,format=BGRx,width=1920,height=1080,framerate=30/1 ! videoconvert ! videoscale"
        " ! video/x-raw,format=I420,width=1280,height=720 ! openh264enc usage-type=screen rate-control=bitrate"
        " bitrate=2500000 complexity=low ! fakesink sync=false > /dev/null 2>&1";
    const double before = children_cpu_ms();
    // A nonzero status, including a missing gst-launch-1.0, prints a failure line and no figure.
    if (std::system(cmd.c_str()) != 0) {
        std::printf("gstreamer %s: gst-launch-1.0 failed\n", moving ? "moving" : "static");
        return;
    }
    // Divides by 300 to match num-buffers=300. The figure includes videotestsrc generating the
    // pictures.
    std::printf("gst ref  %-6s total %.2f ms/frame (process CPU, test source included)\n", moving ? "moving" : "static",
                (children_cpu_ms() - before) / 300);
}

}  // namespace

int main() {
    run(false);
    run(true);
    gstreamer(false);
    gstreamer(true);
}

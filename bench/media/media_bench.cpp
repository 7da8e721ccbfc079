// The media layer beside the encoder, in one run:
//  - libopenh264 (screen content) ms per frame at 1280x720, a still picture and a scrolling one;
//  - the media layer's CPU per frame from push_encoded_frame to RTP on the wire (the whole
//    process's CPU while pre-encoded access units are pushed at 30 per second), 720p30 and 1080p30;
//  - connect_room until connected, and publish until the server's first RTP packet: median and
//    maximum of 10.
//
//   media_bench [runs=10]
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "netns.h"
#include "media_server.h"
#include "platform/media/gst_media_client.h"
#include "platform/media/h264_encoder.h"
#include "platform/runtime/runtime.h"

using namespace quorl;
using namespace quorl::media;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// CPU time of the calling thread alone, in milliseconds. Encoder timings use it so that work on
// other threads of the process is not counted.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// User plus system CPU time of every thread in this process, in milliseconds. The push loop is
// timed with it so that threads the media layer runs beside the caller are counted too.
double process_cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// A screen-like picture: text-like stripes on a light background; `shift` scrolls it up.
struct Screen {
    // The luma plane has w*h bytes and each chroma plane has a quarter of that, filled with 128,
    // so only brightness ever changes. At 1280x720 that is 921600 luma bytes and 230400 per chroma
    // plane.
    Screen(int w, int h) : width(w), height(h), y(w * h), u(w * h / 4, 128), v(w * h / 4, 128) {}
    // Rewrites the luma plane on each call: screen row r shows picture row (r+shift)%height, so
    // frame(4) moves the content up four rows. Rows fall in bands of 12; in even bands a pixel is
    // dark (30) where (c*7+row*13)%23 < 5, and everything else is 230. The returned frame points
    // into this Screen's vectors, so the next call overwrites it.
    I420Frame frame(int shift) {
        for (int r = 0; r < height; ++r) {
            const int row = (r + shift) % height;
            const bool text_line = (row / 12) % 2 == 0;
            for (int c = 0; c < width; ++c)
                y[r * width + c] = text_line && ((c * 7 + row * 13) % 23 < 5) ? 30 : 230;
        }
        return {width, height, y.data(), u.data(), v.data(), width, width / 2, width / 2};
    }
    int width, height;
    std::vector<std::uint8_t> y, u, v;
};

// Returns -1 if the encoder cannot be made or any encode fails; otherwise it returns thread CPU
// per frame.
double encode_ms_per_frame(bool scrolling, int frames) {
    auto encoder = H264Encoder::create({1280, 720, 30, 2500000, true, true});
    if (!encoder) return -1;
    Screen screen(1280, 720);
    // The still picture is painted once, outside the timed loop. The scrolling case calls
    // frame(i*4) inside the loop, so its figure also includes repainting the luma plane.
    const I420Frame still = screen.frame(0);
    const double start = thread_cpu_ms();
    for (int i = 0; i < frames; ++i) {
        // Timestamps step by 33333, one thirtieth of a second in microseconds; the third frame
        // gets 100000.
        auto e = (*encoder)->encode(scrolling ? screen.frame(i * 4) : still, (i + 1) * 33333);
        if (!e) return -1;
    }
    return (thread_cpu_ms() - start) / frames;
}

struct Stats {
    double median, max;
};
// Takes the vector by value and sorts it. The median is the element at size/2, so with 10 runs it
// is index 5, the upper of the two middle values.
Stats summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    media::testing::enter_private_network(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    auto client = make_gst_media_client("bench");

    std::printf("libopenh264, screen content, 1280x720, 300 frames (thread CPU):\n");
    std::printf("  still picture    %6.2f ms/frame\n", encode_ms_per_frame(false, 300));
    std::printf("  scrolling        %6.2f ms/frame\n", encode_ms_per_frame(true, 300));

    std::printf("media layer, push_encoded_frame to RTP out, 300 frames at 30/s (process CPU, peer in another process):\n");
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        auto server = media::testing::MediaServer::start();
        if (!server) return std::fprintf(stderr, "%s\n", server.error().c_str()), 1;
        auto room = runtime::block_on(client->connect_room((*server)->url(), "test-token", {}));
        if (!room) return std::fprintf(stderr, "%s\n", room.error().c_str()), 1;
        auto source = client->new_native_video_source(w, h, true, false);
        auto pub = runtime::block_on((*room)->publish_video({"screen", source}, {4000000, 30, {}}));
        if (!pub) return std::fprintf(stderr, "%s\n", pub.error().c_str()), 1;
        // All 300 units are encoded before the timed loop. The process CPU figure therefore covers
        // pushing only, and encode time is kept apart with thread CPU for the comparison column.
        auto encoder = H264Encoder::create({w, h, 30, 4000000, true, false});
        Screen screen(w, h);
        std::vector<EncodedFrame> units;
        double encode_ms = 0;
        for (int i = 0; i < 300; ++i) {
            const double t = thread_cpu_ms();
            auto e = (*encoder)->encode(screen.frame(i * 4), (i + 1) * 33333);
            encode_ms += thread_cpu_ms() - t;
            units.push_back(std::move(*e));
        }
        (void)source->take_keyframe_request();
        const double cpu0 = process_cpu_ms();
        const auto start = Clock::now();
        // Each wait is against an absolute deadline from start, so time spent pushing does not add
        // drift. The 300 frames span 10 s at 30 per second.
        for (int i = 0; i < 300; ++i) {
            source->push_encoded_frame(units[i].annexb, (i + 1) * 33333, w, h, units[i].key_frame);
            std::this_thread::sleep_until(start + std::chrono::microseconds(33333 * (i + 1)));
        }
        // Covers every thread of the process for the whole 10 s, including idle wakeups, not just
        // work done per push.
        const double layer = (process_cpu_ms() - cpu0) / 300;
        // Leaves time for the last packets to reach the peer before its frame count is read.
        std::this_thread::sleep_for(1s);
        const int received = (*server)->stats()[0]["frames"];
        std::printf("  %4dx%-4d  media layer %5.2f ms/frame   (encoding the same frames: %6.2f ms/frame; %d of 300 frames at the peer)\n",
                    w, h, layer, encode_ms / 300, received);
        runtime::block_on((*room)->close());
    }

    std::vector<double> connect_ms, publish_ms;
    for (int r = 0; r < runs; ++r) {
        auto server = media::testing::MediaServer::start();
        if (!server) return 1;
        // Connect time runs from just before connect_room until block_on returns. Each run uses a
        // fresh server.
        const auto t0 = Clock::now();
        auto room = runtime::block_on(client->connect_room((*server)->url(), "test-token", {}));
        if (!room) return std::fprintf(stderr, "%s\n", room.error().c_str()), 1;
        connect_ms.push_back(ms_since(t0));
        auto source = client->new_native_video_source(640, 360, true, false);
        auto encoder = H264Encoder::create({640, 360, 30, 1000000, true, false});
        Screen screen(640, 360);
        // t1 is taken before publish_video, so the figure includes publishing, the single encode
        // and push, and the wait for the peer.
        const auto t1 = Clock::now();
        auto pub = runtime::block_on((*room)->publish_video({"screen", source}, {1000000, 30, {}}));
        if (!pub) return std::fprintf(stderr, "%s\n", pub.error().c_str()), 1;
        auto e = (*encoder)->encode(screen.frame(0), 33333);
        // Pushes one frame, marked as a key frame, then polls.
        source->push_encoded_frame(e->annexb, 33333, 640, 360, true);
        while ((*server)->stats()[0]["videoPackets"].get<int>() == 0 && ms_since(t1) < 10000) std::this_thread::sleep_for(2ms);
        publish_ms.push_back(ms_since(t1));
        runtime::block_on((*room)->close());
    }
    const auto c = summarise(connect_ms), p = summarise(publish_ms);
    std::printf("connect_room until connected (subscriber connection up), %d runs: median %.1f ms, max %.1f ms\n", runs,
                c.median, c.max);
    std::printf("publish_video until the peer's first RTP packet, %d runs:      median %.1f ms, max %.1f ms\n", runs,
                p.median, p.max);
    return 0;
}

// The software path of a window share with the real X11 grab, beside two reference encoders on
// the same screen and the same window, in one run. A pattern window (1920 x 1080 unless told) is
// shown still
// (painted once) and moving (repainted whole at 30 fps, its counter going up); for each:
//
//   ours       the share's capture thread (main back end: the window's pixels in shared memory,
//              XDamage, cursor) → frame slot → fitted to the stream, I420 → the layer's video
//              source (the stream size the share reports: at most 1280 x 720 on this path), whose OpenH264
//              encoder (2500 kbit/s, 30 fps, screen content) pushes into an appsrc ! fakesink
//   gstreamer  gst-launch-1.0 ximagesrc xid=<window> use-damage=false ! … ! openh264enc ! fakesink,
//              scaled to the same stream size as ours
//   ffmpeg     ffmpeg -f x11grab (the window's rectangle) -vf scale=<stream> -c:v libx264 -f null -
//
// Each runs for the given seconds after a one-second warm-up. CPU per frame = the process's CPU
// time plus the X server's, less what painting the window costs the server alone (measured first),
// divided by the frames that came out of the encoder. Then the stages of our per-frame cost, and
// the time to the first frame (median and maximum of 10 starts). Run it through
// bench/share/run_real_grab.sh (a screen larger than the window, so that every grab sees all of it).
//
//   bench/share/run_real_grab.sh [seconds [WINDOWxSIZE [STREAMxSIZE]]]   (1920x1080 1280x720)
#include <gst/gst.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pattern_window.h"
#include "platform/app_handle/fake_app_handle.h"
#include "platform/media/gst/video_source.h"
#include "share/session/capture_thread.h"
#include "share/session/source_id.h"
#include "cpu_clock.h"
#include "x_server_cpu.h"

// After our headers: Xlib defines macros (Status, None) that they use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using namespace quorl;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

struct Sizes {
    int window_w = 1920, window_h = 1080;  // the pattern window
    int ask_w = 1280, ask_h = 720;         // the largest stream the share is asked for
    int stream_w = 0, stream_h = 0;        // what the share reports (the references follow it)
};
Sizes g_sizes;

using bench::clock_ms;

double since_ms(Steady::time_point a, Steady::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// A child process whose standard output and error come through a pipe; stopped and reaped on
// destruction.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        stop();
        if (out_ >= 0) close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    int out() const { return out_; }

    // SIGINT (the references then finish cleanly), SIGKILL after 3 s.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGINT);
        const auto deadline = Steady::now() + 3s;
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (Steady::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// Reads a child's output and keeps the newest number that follows `key` (its frame count).
class CountReader {
public:
    CountReader(int fd, std::string key) : key_(std::move(key)), thread_([this, fd] { run(fd); }) {}
    ~CountReader() { thread_.join(); }  // ends when the child's output closes
    std::uint64_t count() const { return count_; }

private:
    void run(int fd) {
        std::string line;
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\n' && buf[i] != '\r') {
                    line += buf[i];
                    continue;
                }
                if (auto at = line.rfind(key_); at != std::string::npos)
                    count_ = std::strtoull(line.c_str() + at + key_.size(), nullptr, 10);
                line.clear();
            }
    }
    std::string key_;
    std::atomic<std::uint64_t> count_{0};
    std::thread thread_;
};

// What one path cost over the measured seconds.
struct Cost {
    double seconds = 0;
    std::uint64_t frames = 0;
    double process_ms = 0;
    double server_ms = 0;  // less the painting's share
};

struct Sample {
    Steady::time_point at;
    double process_ms, server_ms;
    std::uint64_t frames;
};

Cost cost_between(const Sample& a, const Sample& b, double painting_per_s) {
    Cost c;
    c.seconds = std::chrono::duration<double>(b.at - a.at).count();
    c.frames = b.frames - a.frames;
    c.process_ms = b.process_ms - a.process_ms;
    c.server_ms = b.server_ms - a.server_ms - painting_per_s * c.seconds;
    return c;
}

// The layer's video source with counters around it: the frames handed over, the CPU time of the
// capture thread spent inside (frame-rate check, OpenH264, push), and when the first frame came.
class CountingSource final : public media::VideoSource {
public:
    explicit CountingSource(std::shared_ptr<media::gst::GstVideoSource> inner) : inner_(std::move(inner)) {}

    // Result<void>: Xlib defines Status as a macro.
    Result<void> capture_video_frame(const media::I420Frame& frame, std::int64_t timestamp_us) override {
        const auto arrived = Steady::now();
        const double t = clock_ms(CLOCK_THREAD_CPUTIME_ID);
        Result<void> encoded = inner_->capture_video_frame(frame, timestamp_us);
        const double after = clock_ms(CLOCK_THREAD_CPUTIME_ID);
        std::lock_guard l(mu_);
        encode_ms_ += after - t;
        ++handed_;
        if (!first_handed_) first_handed_ = arrived;
        if (!first_pushed_ && inner_->frames_encoded() > 0) first_pushed_ = Steady::now();
        return encoded;
    }
    void push_encoded_frame(std::span<const std::uint8_t> annexb, std::int64_t ts, std::uint32_t w, std::uint32_t h,
                            bool key) override {
        inner_->push_encoded_frame(annexb, ts, w, h, key);
    }
    bool take_keyframe_request() override { return inner_->take_keyframe_request(); }
    std::optional<std::uint64_t> take_rate_update() override { return inner_->take_rate_update(); }

    struct Counts {
        std::uint64_t handed, pushed;
        double encode_ms;
        std::optional<Steady::time_point> first_handed, first_pushed;
    };
    Counts counts() {
        std::lock_guard l(mu_);
        return {handed_, inner_->frames_encoded(), encode_ms_, first_handed_, first_pushed_};
    }

private:
    std::shared_ptr<media::gst::GstVideoSource> inner_;
    std::mutex mu_;
    std::uint64_t handed_ = 0;
    double encode_ms_ = 0;
    std::optional<Steady::time_point> first_handed_, first_pushed_;
};

// One share of the window through the capture thread, as the session starts it for the software
// path, into a video source attached to appsrc ! fakesink and connected from the start.
class OurShare {
public:
    explicit OurShare(Window window) {
        pipeline_ = gst_parse_launch(
            "appsrc name=src is-live=true format=time caps=video/x-h264,stream-format=byte-stream,alignment=au"
            " ! fakesink sync=false",
            nullptr);
        GstElement* appsrc = gst_bin_get_by_name(GST_BIN(pipeline_), "src");

        share::StartArgs args;
        args.source = share::window_source_id(window);
        args.token = "bench";
        args.width = static_cast<std::uint32_t>(g_sizes.ask_w);
        args.height = static_cast<std::uint32_t>(g_sizes.ask_h);
        args.fps = 30;
        args.kbps = 2500;
        args.mode = "motion";
        args.encoder = "cpu";
        auto [report_tx, report_rx] = share::make_oneshot<share::StartReport>();
        auto [source_tx, source_rx] = share::make_oneshot<share::VideoSourceRef>();
        started_at = Steady::now();
        thread_ = std::thread([this, args, report_tx = std::move(report_tx), source_rx = std::move(source_rx)]() mutable {
            share::capture_thread({std::move(report_tx), std::move(source_rx), &app_, args, stop_, 30, nullptr},
                                  share::default_capture_env());
        });
        auto report = report_rx.recv();
        reported_at = Steady::now();
        if (!report || !std::holds_alternative<share::StartReady>(*report)) {
            error = report ? std::get<share::StartFailed>(*report).text : "no start report";
            source_tx.close();
            return;
        }
        const auto& ready = std::get<share::StartReady>(*report);
        stream_w = static_cast<int>(ready.width);
        stream_h = static_cast<int>(ready.height);
        auto layer = std::make_shared<media::gst::GstVideoSource>(ready.width, ready.height, true, true);
        layer->attach(appsrc, {2500000, 30, media::DegradationPreference::balanced});
        layer->set_connected(true);
        gst_object_unref(appsrc);
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
        source_ = std::make_shared<CountingSource>(layer);
        source_tx.send(source_);
        pthread_getcpuclockid(thread_.native_handle(), &thread_clock_);
    }
    ~OurShare() {
        stop_->store(true);
        thread_.join();
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }

    // Waits for the first pushed frame (false after 5 s).
    bool wait_first_frame() {
        for (const auto deadline = Steady::now() + 5s; Steady::now() < deadline; std::this_thread::sleep_for(2ms))
            if (source_->counts().first_pushed) return true;
        return false;
    }
    CountingSource::Counts counts() { return source_->counts(); }
    double thread_cpu_ms() const { return clock_ms(thread_clock_); }

    std::string error;
    Steady::time_point started_at, reported_at;
    int stream_w = 0, stream_h = 0;

private:
    GstElement* pipeline_ = nullptr;
    FakeAppHandle app_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<CountingSource> source_;
    std::thread thread_;
    clockid_t thread_clock_{};
};

struct Pattern {
    std::unique_ptr<Child> child;
    Window window = None;
    int x = 0, y = 0;  // on the screen
};

std::optional<Pattern> show_pattern(bool moving) {
    const char* program = std::getenv("QUORL_PATTERN_WINDOW");
    Pattern p;
    p.child = std::make_unique<Child>(std::vector<std::string>{program ? program : QUORL_PATTERN_WINDOW_DEFAULT, "--size",
                                                               std::to_string(g_sizes.window_w) + "x" +
                                                                   std::to_string(g_sizes.window_h),
                                                               "--fps", moving ? "30" : "0", "--title",
                                                               "capture bench"});
    std::string line;
    char c;
    while (read(p.child->out(), &c, 1) == 1 && c != '\n') line += c;
    p.window = std::strtoul(line.c_str(), nullptr, 10);
    if (p.window == None) return std::nullopt;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return std::nullopt;
    Window child;
    XTranslateCoordinates(d, p.window, DefaultRootWindow(d), 0, 0, &p.x, &p.y, &child);
    XCloseDisplay(d);
    std::this_thread::sleep_for(500ms);  // the window manager settles
    return p;
}

// The counter the pattern window shows now; -1 when it cannot be read.
long shown_counter(Window window) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return -1;
    long counter = -1;
    if (XImage* image = XGetImage(d, window, 0, 0, 20 * 32, 32, AllPlanes, ZPixmap)) {
        counter = pattern::read_counter([&](int x, int y) { return static_cast<std::uint32_t>(XGetPixel(image, x, y)); });
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return counter;
}

// The X server's CPU time per second while only the pattern is painted, and the pattern's rate.
std::pair<double, double> painting_alone(pid_t server, Window window) {
    const double before = bench::process_cpu_ms(server);
    const long first = shown_counter(window);
    const auto start = Steady::now();
    std::this_thread::sleep_for(3s);
    const double s = std::chrono::duration<double>(Steady::now() - start).count();
    return {(bench::process_cpu_ms(server) - before) / s, (shown_counter(window) - first) / s};
}

struct OurCost {
    Cost total;
    double capture_thread_ms = 0, encode_ms = 0;
    std::uint64_t handed = 0;
};

std::optional<OurCost> measure_ours(const Pattern& p, pid_t server, double painting, double seconds) {
    OurShare share(p.window);
    g_sizes.stream_w = share.stream_w;
    g_sizes.stream_h = share.stream_h;
    if (!share.error.empty() || !share.wait_first_frame()) {
        std::fprintf(stderr, "our share did not start: %s\n", share.error.c_str());
        return std::nullopt;
    }
    std::this_thread::sleep_for(1s);
    auto sample = [&](CountingSource::Counts& c, double& thread_ms) {
        c = share.counts();
        thread_ms = share.thread_cpu_ms();
        return Sample{Steady::now(), clock_ms(CLOCK_PROCESS_CPUTIME_ID), bench::process_cpu_ms(server), c.pushed};
    };
    CountingSource::Counts c0, c1;
    double t0, t1;
    const Sample a = sample(c0, t0);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const Sample b = sample(c1, t1);
    return OurCost{cost_between(a, b, painting), t1 - t0, c1.encode_ms - c0.encode_ms, c1.handed - c0.handed};
}

// A reference encoder as a child process; its frame count read from its output after `key`.
std::optional<Cost> measure_reference(const std::vector<std::string>& argv, const std::string& key, pid_t server,
                                      double painting, double seconds) {
    Child child(argv);
    if (child.pid() <= 0) return std::nullopt;
    std::optional<Cost> cost;
    {
        CountReader reader(child.out(), key);
        const auto deadline = Steady::now() + 10s;
        while (reader.count() == 0 && Steady::now() < deadline) std::this_thread::sleep_for(20ms);
        if (reader.count() > 0) {
            std::this_thread::sleep_for(1s);
            auto sample = [&] { return Sample{Steady::now(), bench::process_cpu_ms(child.pid()), bench::process_cpu_ms(server), reader.count()}; };
            const Sample a = sample();
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            const Sample b = sample();
            if (a.process_ms >= 0 && b.process_ms >= 0) cost = cost_between(a, b, painting);
        }
        child.stop();
    }
    return cost;
}

bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (std::size_t start = 0, end; start <= dirs.size(); start = end + 1) {
        end = std::min(dirs.find(':', start), dirs.size());
        if (access((dirs.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// `reference`: GStreamer's cost, for the ratios (none on its own row).
void print_row(const char* mode, const char* path, const std::optional<Cost>& c, const std::optional<Cost>& reference) {
    if (!c || c->frames == 0) {
        std::printf("%-7s %-10s  (no frames)\n", mode, path);
        return;
    }
    const double total = c->process_ms + c->server_ms;
    const double per_s = total / c->seconds;
    std::printf("%-7s %-10s %6llu %5.1f  %8.2f %8.2f %8.2f   %7.1f", mode, path, static_cast<unsigned long long>(c->frames),
                c->frames / c->seconds, c->process_ms / c->frames, c->server_ms / c->frames, total / c->frames, per_s);
    if (reference && reference->frames > 0) {
        const double ref = reference->process_ms + reference->server_ms;
        std::printf("   %5.2f %5.2f", (total / c->frames) / (ref / reference->frames), per_s / (ref / reference->seconds));
    }
    std::printf("\n");
}

std::pair<double, double> median_max(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
    if (argc > 2) std::sscanf(argv[2], "%dx%d", &g_sizes.window_w, &g_sizes.window_h);
    if (argc > 3) std::sscanf(argv[3], "%dx%d", &g_sizes.ask_w, &g_sizes.ask_h);
    gst_init(nullptr, nullptr);
    const pid_t server = bench::server_pid();
    if (server <= 0) {
        std::fprintf(stderr, "no X server for $DISPLAY (run inside scripts/with-desktop)\n");
        return 2;
    }
    const bool have_ffmpeg = on_path("ffmpeg");
    const std::string display = std::getenv("DISPLAY");

    std::printf("%dx%d window -> at most %dx%d @ 30 fps, 2500 kbit/s; %.0f s per path after 1 s warm-up\n",
                g_sizes.window_w, g_sizes.window_h, g_sizes.ask_w, g_sizes.ask_h, seconds);
    std::printf("CPU ms per output frame: process, X server (less the painting alone), total; total per second;\nratio to GStreamer's per frame and per second\n");
    std::printf("%-7s %-10s %6s %5s  %8s %8s %8s   %7s   %5s %5s\n", "window", "path", "frames", "fps", "process", "X", "total",
                "ms/s", "/frm", "/s");
    std::vector<std::string> stage_lines;
    for (const bool moving : {false, true}) {
        const char* mode = moving ? "moving" : "static";
        auto pattern = show_pattern(moving);
        if (!pattern) {
            std::fprintf(stderr, "the pattern window did not start\n");
            return 1;
        }
        const auto [painting, painted_fps] = painting_alone(server, pattern->window);
        const std::string xid = std::to_string(pattern->window);
        const auto ours = measure_ours(*pattern, server, painting, seconds);
        if (!ours) return 1;
        const std::string stream_w = std::to_string(g_sizes.stream_w), stream_h = std::to_string(g_sizes.stream_h);
        if (!moving) std::printf("stream %sx%s\n", stream_w.c_str(), stream_h.c_str());
        const auto gst = measure_reference(
            {"gst-launch-1.0", "-v", "ximagesrc", "xid=" + xid, "use-damage=false", "!", "videoconvert", "!", "videoscale", "!",
             "video/x-raw,format=I420,width=" + stream_w + ",height=" + stream_h + ",framerate=30/1", "!", "openh264enc", "usage-type=screen",
             "rate-control=bitrate", "bitrate=2500000", "complexity=low", "!", "fpsdisplaysink", "video-sink=fakesink",
             "text-overlay=false", "sync=false"},
            "rendered: ", server, painting, seconds);
        std::optional<Cost> ffmpeg;
        if (have_ffmpeg)
            ffmpeg = measure_reference({"ffmpeg", "-nostdin", "-loglevel", "error", "-nostats", "-progress", "pipe:1", "-f",
                                        "x11grab", "-framerate", "30", "-video_size", std::to_string(g_sizes.window_w) + "x" + std::to_string(g_sizes.window_h), "-i",
                                        display + "+" + std::to_string(pattern->x) + "," + std::to_string(pattern->y), "-vf",
                                        "scale=" + stream_w + ":" + stream_h, "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency",
                                        "-b:v", "2500k", "-f", "null", "-"},
                                       "frame=", server, painting, seconds);

        print_row(mode, "ours", ours ? std::optional<Cost>(ours->total) : std::nullopt, gst);
        print_row(mode, "gstreamer", gst, std::nullopt);
        if (have_ffmpeg) print_row(mode, "ffmpeg", ffmpeg, gst);
        else std::printf("%-7s %-10s  ffmpeg not installed\n", mode, "ffmpeg");
        std::printf("%-7s the pattern alone: painted at %.1f fps, X server %.1f ms/s (subtracted above)\n", mode, painted_fps,
                    painting);

        if (ours && ours->handed > 0) {
            const auto& t = ours->total;
            const double n = static_cast<double>(ours->handed);
            const double grab = (t.process_ms - ours->capture_thread_ms) / n;
            const double convert = (ours->capture_thread_ms - ours->encode_ms) / n;
            char line[400];
            std::snprintf(line, sizeof line,
                          "%-7s grab+copy+cursor %.2f  X server %.2f  convert+scale %.2f  = overhead %.2f;  encode+push %.2f  "
                          "(ms per frame handed over, %.0f frames)",
                          mode, grab, t.server_ms / n, convert, grab + t.server_ms / n + convert, ours->encode_ms / n, n);
            stage_lines.emplace_back(line);
        }
        if (moving) {
            std::vector<double> started, handed, pushed;
            for (int i = 0; i < 10; ++i) {
                OurShare share(pattern->window);
                if (!share.error.empty() || !share.wait_first_frame()) continue;
                const auto c = share.counts();
                started.push_back(since_ms(share.started_at, share.reported_at));
                handed.push_back(since_ms(share.reported_at, *c.first_handed));
                pushed.push_back(since_ms(*c.first_handed, *c.first_pushed));
            }
            if (!started.empty()) {
                const auto [s50, smax] = median_max(started);
                const auto [h50, hmax] = median_max(handed);
                const auto [p50, pmax] = median_max(pushed);
                char line[400];
                std::snprintf(line, sizeof line,
                              "first frame (median/max of %zu, ms): start -> started %.1f/%.1f, -> first frame handed over "
                              "%.1f/%.1f, -> encoded and pushed %.1f/%.1f",
                              started.size(), s50, smax, h50, hmax, p50, pmax);
                stage_lines.emplace_back(line);
            }
        }
    }
    std::printf("\nOur per-frame stages (goal: overhead <= 4 ms):\n");
    for (const auto& l : stage_lines) std::printf("  %s\n", l.c_str());
    return 0;
}

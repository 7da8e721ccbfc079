// Start-up benchmark of the program's window: the time from starting the process to the first
// frame on screen in which the start page's background has been painted, beside the same time
// for a minimal Qt WebEngine window, in the same run; then the memory of each one's processes
// (the program and every web engine process under it) once the page shows.
//
// Each start is a first start: both programs get empty configuration, data, cache and runtime
// folders of their own (a fresh profile, as after installation). Each is then started once more
// on the folders its first start left (a kept profile), which is reported beside it.
//
// Run inside the test desktop: scripts/with-desktop build/bench/shell/shell_start_bench [runs]
// QUORL_BENCH_BIN names another build of the program to start instead of this build's, and an
// endpoint list already in QUORL_DESKTOP_TEST_ENDPOINTS is kept (framed_service.py runs the bench
// with a service page that frames a page of another site).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The start page's background, oklch(0.17 0.01 270).
constexpr int kPageR = 14, kPageG = 15, kPageB = 20;

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// The viewable top-level client window of process `pid` that is at least 400 pixels wide.
bool find_window(Display* d, pid_t pid, int& x, int& y, int& w, int& h) {
    Atom list = XInternAtom(d, "_NET_CLIENT_LIST", True), wm_pid = XInternAtom(d, "_NET_WM_PID", True);
    if (list == None || wm_pid == None) return false;
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), list, 0, 4096, False, XA_WINDOW, &type, &format, &n, &after,
                           &data) != Success || !data)
        return false;
    auto* wins = reinterpret_cast<Window*>(data);
    bool found = false;
    for (unsigned long i = 0; i < n && !found; ++i) {
        unsigned char* p = nullptr;
        unsigned long pn = 0;
        if (XGetWindowProperty(d, wins[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &pn, &after, &p) ==
                Success && p && pn == 1 && pid_t(*reinterpret_cast<unsigned long*>(p)) == pid) {
            XWindowAttributes a;
            Window child;
            if (XGetWindowAttributes(d, wins[i], &a) && a.map_state == IsViewable && a.width >= 400) {
                XTranslateCoordinates(d, wins[i], DefaultRootWindow(d), 0, 0, &x, &y, &child);
                w = a.width;
                h = a.height;
                found = true;
            }
        }
        if (p) XFree(p);
    }
    XFree(data);
    return found;
}

bool page_colour_at(Display* d, int x, int y) {
    XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return false;
    unsigned long px = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    int r = int((px >> 16) & 0xff), g = int((px >> 8) & 0xff), b = int(px & 0xff);
    return std::abs(r - kPageR) <= 2 && std::abs(g - kPageG) <= 2 && std::abs(b - kPageB) <= 2;
}

// Every process of the tree under `root` (the web engine starts its helpers as descendants).
std::vector<pid_t> process_tree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        auto close = line.rfind(')');
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid;
        rest >> state >> ppid;
        children.emplace(ppid, std::stoi(name));
    }
    std::vector<pid_t> out{root};
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto range = children.equal_range(out[i]);
        for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
    }
    return out;
}

struct Memory {
    long rss_kib = 0, pss_kib = 0;
};

Memory memory_of(pid_t pid) {
    Memory m;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
        long value = 0;
        if (std::sscanf(line.c_str(), "Rss: %ld kB", &value) == 1) m.rss_kib = value;
        if (std::sscanf(line.c_str(), "Pss: %ld kB", &value) == 1) m.pss_kib = value;
    }
    return m;
}

std::string comm_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string s;
    std::getline(in, s);
    return s;
}

struct Run {
    double first_paint_ms = -1;
    double window_ms = -1;  // the window shown, painted or not
    std::vector<std::pair<std::string, Memory>> memory;
};

// Empty XDG folders for one program's starts.
struct Profile {
    fs::path root;
    explicit Profile(const fs::path& parent) {
        root = parent / std::to_string(counter()++);
        for (const char* sub : {"config", "data", "cache", "run"}) fs::create_directories(root / sub);
        fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    }
    void use() const {
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    }
    static int& counter() {
        static int n = 0;
        return n;
    }
};

Run run_once(Display* d, const std::vector<std::string>& cmd, bool measure_memory) {
    Run r;
    auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : cmd) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int x = 0, y = 0, w = 0, h = 0;
    bool have_window = false;
    auto deadline = t0 + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        if (!have_window && (have_window = find_window(d, pid, x, y, w, h)))
            r.window_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (have_window && page_colour_at(d, x + 20, y + h - 20)) {
            r.first_paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (measure_memory && r.first_paint_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::seconds(3));  // let the page settle
        for (pid_t p : process_tree(pid)) r.memory.emplace_back(comm_of(p), memory_of(p));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return r;
}

double median_of(const std::vector<Run>& runs, double Run::*field) {
    std::vector<double> t;
    for (const auto& r : runs)
        if (r.*field >= 0) t.push_back(r.*field);
    std::sort(t.begin(), t.end());
    return t.empty() ? -1 : t[t.size() / 2];
}

void report_times(const char* name, const char* what, const std::vector<Run>& runs) {
    std::printf("%-18s %-14s start -> first paint of the page (ms):", name, what);
    for (const auto& r : runs) std::printf(" %.0f", r.first_paint_ms);
    // A window that shows its own background in the page's colour before the page is drawn counts
    // as painted from the moment it shows: the window's own time tells the two apart.
    std::printf("   median %.0f (window shown: median %.0f)\n", median_of(runs, &Run::first_paint_ms),
                median_of(runs, &Run::window_ms));
}

Memory report_memory(const char* name, const std::vector<Run>& runs) {
    std::printf("%-18s memory once the page shows (first start):\n", name);
    long rss = 0, pss = 0;
    for (const auto& [comm, m] : runs.back().memory) {
        std::printf("%-18s   %-22s RSS %6.1f MiB  PSS %6.1f MiB\n", "", comm.c_str(), m.rss_kib / 1024.0,
                    m.pss_kib / 1024.0);
        rss += m.rss_kib;
        pss += m.pss_kib;
    }
    std::printf("%-18s   %-22s RSS %6.1f MiB  PSS %6.1f MiB\n", "", "total", rss / 1024.0, pss / 1024.0);
    Memory total;
    total.rss_kib = rss;
    total.pss_kib = pss;
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display: run inside scripts/with-desktop\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_errors);

    // Private folders for every profile and, unless one is given, an endpoint on a closed loopback
    // port: no network.
    char tmpl[] = "/tmp/quorl-bench-XXXXXX";
    fs::path root = mkdtemp(tmpl);
    setenv("QUORL_DESKTOP_TEST_ENDPOINTS", "bench=https://127.0.0.1:9", 0);
    unsetenv("QUORL_DESKTOP_CDP");
    const char* given_bin = std::getenv("QUORL_BENCH_BIN");
    const std::string quorl_bin = given_bin && *given_bin ? given_bin : QUORL_BIN;

    std::vector<Run> quorl, minimal, quorl_kept, minimal_kept;
    for (int i = 0; i < runs; ++i) {
        bool last = i == runs - 1;
        Profile minimal_profile(root), quorl_profile(root);
        minimal_profile.use();
        minimal.push_back(run_once(d, {QUORL_MINIMAL_BIN}, last));
        quorl_profile.use();
        quorl.push_back(run_once(d, {quorl_bin}, last));
        minimal_profile.use();
        minimal_kept.push_back(run_once(d, {QUORL_MINIMAL_BIN}, false));
        quorl_profile.use();
        quorl_kept.push_back(run_once(d, {quorl_bin}, false));
    }
    report_times("minimal WebEngine", "first start", minimal);
    report_times("quorl", "first start", quorl);
    report_times("minimal WebEngine", "kept profile", minimal_kept);
    report_times("quorl", "kept profile", quorl_kept);
    std::printf("quorl / minimal: first start %.2fx (goal <= 1.2x), kept profile %.2fx\n",
                median_of(quorl, &Run::first_paint_ms) / median_of(minimal, &Run::first_paint_ms), median_of(quorl_kept, &Run::first_paint_ms) / median_of(minimal_kept, &Run::first_paint_ms));
    Memory base = report_memory("minimal WebEngine", minimal);
    Memory own = report_memory("quorl", quorl);
    // RSS counts the libraries that the processes share once per process; PSS splits them.
    if (base.rss_kib > 0 && base.pss_kib > 0)
        std::printf("quorl / minimal: memory RSS %.2fx, PSS %.2fx (goal <= 1.1x)\n", double(own.rss_kib) / base.rss_kib,
                    double(own.pss_kib) / base.pss_kib);
    fs::remove_all(root);
    XCloseDisplay(d);
    return 0;
}

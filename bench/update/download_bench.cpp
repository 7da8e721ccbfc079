// Downloads one large installer over loopback TLS from the update test server, with the update's
// own download (streamed into a file in the update folder while its SHA-256 is taken) and with
// curl (into a file beside it) in the same run, against the same server, Content-Length and
// chunked. Reports, per client, the median wall time, the median CPU time (user + system) and the
// memory peak: for ours the growth of the process's peak resident size over its size before the
// download, for curl the peak resident size of the whole curl process. A whole update check
// (manifest, download, digest, rename) is timed once per body kind. Several sizes show whether
// the memory peak depends on the size of the installer.
//
//   update_download_bench [megabytes=100[,more sizes]] [runs=5]
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/app_handle/fake_app_handle.h"
#include "platform/runtime/runtime.h"
#include "test_support/temp_dir.h"
#include "connect/update/check_for_update.h"
#include "connect/update/https_get.h"
#include "connect/update/pending_update.h"
#include "connect/update/testing/signing.h"
#include "connect/update/testing/update_server.h"
#include "connect/update/update_files.h"

extern char** environ;

using namespace quorl;
using namespace quorl::update;
using Clock = std::chrono::steady_clock;

namespace {

struct Sample {
    double wall = 0;  // seconds
    double cpu = 0;   // seconds, user + system
    long peak_kib = 0;
};

long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// Resets the peak resident size so the next phase's own peak can be read.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double cpu_of(const rusage& r) { return seconds(r.ru_utime) + seconds(r.ru_stime); }

double self_cpu() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return cpu_of(r);
}

// Runs `fn` and measures this process around it.
template <class Fn>
Sample measure_self(Fn fn) {
    const long before = status_kib("VmRSS:");
    reset_peak();
    const double c0 = self_cpu();
    const auto t0 = Clock::now();
    fn();
    Sample s;
    s.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    s.cpu = self_cpu() - c0;
    s.peak_kib = status_kib("VmHWM:") - before;
    return s;
}

// Runs curl as a child process and measures it (wait4 gives its own CPU time and peak).
Sample measure_curl(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start curl\n");
        std::exit(1);
    }
    int status = 0;
    rusage r{};
    ::wait4(pid, &status, 0, &r);
    Sample s;
    s.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
    }
    s.cpu = cpu_of(r);
    s.peak_kib = r.ru_maxrss;
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Summary {
    double wall, cpu;
    long peak_kib;
};

Summary summarise(const std::vector<Sample>& samples) {
    std::vector<double> wall, cpu;
    long peak = 0;
    for (const auto& s : samples) {
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
        peak = std::max(peak, s.peak_kib);
    }
    return {median(wall), median(cpu), peak};
}

std::vector<std::size_t> parse_sizes(const std::string& text) {
    std::vector<std::size_t> out;
    std::stringstream in(text);
    std::string piece;
    while (std::getline(in, piece, ',')) out.push_back(std::stoul(piece));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::size_t> sizes_mb = parse_sizes(argc > 1 ? argv[1] : "100");
    const int runs = argc > 2 ? std::stoi(argv[2]) : 5;

    const testing::LocalServerCert cert;
    const std::string& pin = cert.pin;
    ::setenv("QUORL_DESKTOP_TEST_PINS", pin.c_str(), 1);

    std::printf("%d runs each, loopback TLS, one server for both clients; medians of wall and CPU time,\n"
                "largest peak. ours: streamed into the update folder with SHA-256; curl: -o into the same\n"
                "folder. Peak: ours = growth of the process's peak RSS, curl = peak RSS of the curl process.\n\n",
                runs);
    for (const std::size_t megabytes : sizes_mb) {
        const std::size_t size = megabytes * 1000 * 1000;
        const auto root = test_support::fresh_dir("quorl-bench-root");
        std::filesystem::create_directories(root / "updates");
        std::string digest;
        {
            Bytes installer(size);
            for (std::size_t i = 0; i < size; ++i) installer[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
            std::ofstream(root / "updates/setup.exe", std::ios::binary)
                .write(reinterpret_cast<const char*>(installer.data()), static_cast<std::streamsize>(size));
            digest = testing::sha256_hex(installer);
            testing::ManifestSpec spec{"9.0.0", "setup.exe", "", 0, "", std::move(installer)};
            std::ofstream(root / "updates/latest.json") << testing::signed_manifest_json(spec);
        }
        const auto run_dir = test_support::fresh_dir("quorl-bench-run");
        ::setenv("XDG_RUNTIME_DIR", run_dir.c_str(), 1);
        const auto dir = update_dir();
        std::filesystem::create_directories(*dir);

        std::printf("installer %zu MB\n", megabytes);
        for (bool chunked : {false, true}) {
            testing::ServerOptions options{cert.files.cert, cert.files.key, root, chunked, false, false};
            auto server = testing::UpdateServer::start(options);
            if (!server) {
                std::fprintf(stderr, "server: %s\n", server.error().c_str());
                return 1;
            }
            const endpoint::Endpoint ep{"bench", (*server)->url(), true, false};
            const auto target = *dir / "setup.exe";
            const std::string curl_target = (*dir / "curl-setup.exe").string();

            std::vector<Sample> ours, curl;
            for (int i = 0; i < runs; ++i) {
                std::filesystem::remove(target);
                ours.push_back(measure_self([&] {
                    auto file = InstallerFile::create(target, size);
                    if (!file) {
                        std::fprintf(stderr, "download: %s\n", file.error().c_str());
                        std::exit(1);
                    }
                    auto got = runtime::block_on(https_get(ep, "/updates/setup.exe", *file));
                    if (got) got = file->commit(digest);
                    if (!got) {
                        std::fprintf(stderr, "download: %s\n", got.error().c_str());
                        std::exit(1);
                    }
                }));
                std::filesystem::remove(curl_target);
                curl.push_back(measure_curl({"curl", "-s", "--fail", "-k", "--pinnedpubkey", "sha256//" + pin, "-o",
                                             curl_target, (*server)->url() + "/updates/setup.exe"}));
            }
            const Summary o = summarise(ours), c = summarise(curl);
            const double mb = static_cast<double>(size) / 1e6;
            std::printf("  %s body\n", chunked ? "chunked" : "Content-Length");
            std::printf("    ours  wall %.3f s (%4.0f MB/s)  cpu %.3f s  peak %6.1f MiB\n", o.wall, mb / o.wall, o.cpu,
                        static_cast<double>(o.peak_kib) / 1024);
            std::printf("    curl  wall %.3f s (%4.0f MB/s)  cpu %.3f s  peak %6.1f MiB\n", c.wall, mb / c.wall, c.cpu,
                        static_cast<double>(c.peak_kib) / 1024);
            std::printf("    ours / curl: wall %.2fx  cpu %.2fx\n", o.wall / c.wall, o.cpu / c.cpu);

            // A whole check: manifest, signature, download, digest, rename into the update folder.
            std::filesystem::remove(target);
            ::setenv("QUORL_DESKTOP_TEST_ENDPOINTS", ("bench=" + (*server)->url() + "#pin").c_str(), 1);
            (void)take_pending_update();
            FakeAppHandle app;
            const Sample whole = measure_self([&] {
                auto checked = runtime::block_on(check_for_update(app));
                if (!checked || !checked->has_value()) {
                    std::fprintf(stderr, "check failed: %s\n", checked ? "no update" : checked.error().c_str());
                    std::exit(1);
                }
            });
            std::printf("    whole update check  wall %.3f s  cpu %.3f s  peak %.1f MiB\n\n", whole.wall, whole.cpu,
                        static_cast<double>(whole.peak_kib) / 1024);
        }
        std::filesystem::remove_all(run_dir);
        std::filesystem::remove_all(root);
    }
    return 0;
}

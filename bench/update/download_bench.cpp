// Downloads one large installer over loopback TLS from the update test server, with https_get
// and with curl in the same run, and reports the time of each and the memory peak of the
// program while https_get (and a whole update check) holds the response in memory.
//
//   update_download_bench [megabytes=100] [runs=5]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/app_handle/fake_app_handle.h"
#include "test_support/temp_dir.h"
#include "update/check_for_update.h"
#include "update/https_get.h"
#include "update/pending_update.h"
#include "platform/runtime/runtime.h"
#include "update/testing/signing.h"
#include "update/testing/update_server.h"

using namespace quorl;
using namespace quorl::update;
using Clock = std::chrono::steady_clock;

namespace {

long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// Resets the peak resident size so the next phase's own peak can be read.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 100;
    const int runs = argc > 2 ? std::stoi(argv[2]) : 5;
    const std::size_t size = megabytes * 1000 * 1000;

    const testing::LocalServerCert cert;
    const std::string& pin = cert.pin;
    const auto root = test_support::fresh_dir("quorl-bench-root");
    std::filesystem::create_directories(root / "updates");
    Bytes installer(size);
    for (std::size_t i = 0; i < size; ++i) installer[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    std::ofstream(root / "updates/setup.exe", std::ios::binary)
        .write(reinterpret_cast<const char*>(installer.data()), static_cast<std::streamsize>(size));
    testing::ManifestSpec spec{"9.0.0", "setup.exe", "", 0, "", installer};
    std::ofstream(root / "updates/latest.json") << testing::signed_manifest_json(spec);
    installer = Bytes();
    installer.shrink_to_fit();

    std::printf("installer: %zu bytes, %d runs each, loopback TLS, same server for both clients\n\n", size, runs);
    for (bool chunked : {false, true}) {
        testing::ServerOptions options{cert.files.cert, cert.files.key, root, chunked, false, false};
        auto server = testing::UpdateServer::start(options);
        if (!server) {
            std::fprintf(stderr, "server: %s\n", server.error().c_str());
            return 1;
        }
        ::setenv("QUORL_DESKTOP_TEST_PINS", pin.c_str(), 1);
        const endpoint::Endpoint ep{"bench", (*server)->url(), true, false};

        std::vector<double> ours, curl;
        long peak_kib = 0;
        for (int i = 0; i < runs; ++i) {
            const long before = status_kib("VmRSS:");
            reset_peak();
            const auto t0 = Clock::now();
            auto body = runtime::block_on(https_get(ep, "/updates/setup.exe"));
            const auto t1 = Clock::now();
            peak_kib = std::max(peak_kib, status_kib("VmHWM:") - before);
            if (!body || body->size() != size) {
                std::fprintf(stderr, "https_get failed: %s\n", body ? "size" : body.error().c_str());
                return 1;
            }
            ours.push_back(std::chrono::duration<double>(t1 - t0).count());

            const std::string cmd = "curl -s --fail -k --pinnedpubkey 'sha256//" + pin + "' -o /dev/null " +
                                    (*server)->url() + "/updates/setup.exe";
            const auto c0 = Clock::now();
            if (std::system(cmd.c_str()) != 0) {
                std::fprintf(stderr, "curl failed\n");
                return 1;
            }
            curl.push_back(std::chrono::duration<double>(Clock::now() - c0).count());
        }
        const double mb = static_cast<double>(size) / 1e6;
        std::printf("%s body\n", chunked ? "chunked" : "Content-Length");
        std::printf("  https_get  median %.3f s  (%.0f MB/s)  peak RSS above baseline %ld MiB\n", median(ours),
                    mb / median(ours), peak_kib / 1024);
        std::printf("  curl       median %.3f s  (%.0f MB/s)  (streams to /dev/null)\n", median(curl),
                    mb / median(curl));

        // A whole check: manifest, download, digest, write to the update folder.
        const auto run_dir = test_support::fresh_dir("quorl-bench-run");
        ::setenv("XDG_RUNTIME_DIR", run_dir.c_str(), 1);
        ::setenv("QUORL_DESKTOP_TEST_ENDPOINTS", ("bench=" + (*server)->url() + "#pin").c_str(), 1);
        (void)take_pending_update();
        FakeAppHandle app;
        const long before = status_kib("VmRSS:");
        reset_peak();
        const auto t0 = Clock::now();
        auto checked = runtime::block_on(check_for_update(app));
        const auto t1 = Clock::now();
        if (!checked || !checked->has_value()) {
            std::fprintf(stderr, "check failed: %s\n", checked ? "no update" : checked.error().c_str());
            return 1;
        }
        std::printf("  whole update check  %.3f s  peak RSS above baseline %ld MiB\n\n",
                    std::chrono::duration<double>(t1 - t0).count(), (status_kib("VmHWM:") - before) / 1024);
        std::filesystem::remove_all(run_dir);
    }
    std::filesystem::remove_all(root);
    return 0;
}

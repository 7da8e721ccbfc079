/*
 * Assembles the capture environment from system parts: the desktop capture backends with the
 * legacy ones added, a hardware encoder opened on the system device, the system capture clock, and
 * debug lines written to standard error and flushed.
 */
#include <cstdio>

#include "share/legacy/backends.h"
#include "share/session/capture_thread.h"

namespace quorl::share {

CaptureEnv default_capture_env() {
    CaptureEnv env;
    env.backends = legacy::with_legacy_backends(desktop::desktop_capture_backends());
    env.open_hw_encoder = [](std::uint32_t width, std::uint32_t height, std::uint32_t fps, std::uint32_t kbps) {
        return hwenc::open_hw_encoder(hwenc::HwDevice::system(), width, height, fps, kbps);
    };
    env.clock = desktop::system_capture_clock();
    env.debug_out = [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    };
    return env;
}

}  // namespace quorl::share

/*
 * Answers whether loopback sound capture can be offered and which process owns a window. The check
 * reads the environment first and probes the audio server only when legacy mode is off. The async
 * form runs that blocking probe on the runtime's blocking pool against the session's audio server.
 */
#include "share/audio/audio_support.h"

#include <chrono>

#include "core/text.h"
#include "platform/runtime/runtime.h"

namespace quorl::share {

bool loopback_audio_supported(audio::AudioSystem& audio) {
    if (env_is_set("QUORL_SHARE_LEGACY")) return false;
    return audio.server_answers(std::chrono::seconds(1));
}

boost::asio::awaitable<bool> loopback_audio_supported_async() {
    co_return co_await runtime::run_blocking([] { return loopback_audio_supported(audio::system_audio()); });
}

Result<std::uint32_t> window_process_id(desktop::Desktop& desktop, desktop::Handle window) {
    auto state = desktop.window_state(window);
    if (!state) return fail("no such window");
    // A pid of 0 counts as no owner, so a successful result is never 0.
    if (state->pid == 0) return fail("the window names no process");
    return state->pid;
}

}  // namespace quorl::share

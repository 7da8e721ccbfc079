// The session's real dependencies: the GStreamer media client, the share log in the application
// log folder, the desktop, the session's audio server, the kernel release as the build number,
// standard error for debug.
#include <unistd.h>

#include <cstdio>

#include "shell/description/app_identity.h"
#include "platform/desktop/desktop.h"
#include "platform/media/gst_media_client.h"
#include "platform/proc/kernel_release.h"
#include "share/session/share_session.h"
#include "share/session/share_sources.h"
#include "share/audio/audio_support.h"
#include "share/audio/publish_audio.h"
#include "share/log/share_log.h"
#include "share/stats/share_stats.h"

namespace quorl::share {

ShareDeps default_share_deps() {
    ShareDeps d;
    d.media = media::make_gst_media_client(std::string(kAppVersion.text));
    d.open_log = open_share_log;
    d.load_pins = pin::load_pins;
    d.build_number = proc::kernel_release;
    d.own_pid = [] { return static_cast<std::uint32_t>(getpid()); };
    d.window_process_id = [](std::uint64_t window) -> std::uint32_t {
        auto desktop = desktop::open_desktop();
        if (!desktop) return 0;
        const auto state = (*desktop)->window_state(window);
        return state ? state->pid : 0;
    };
    d.source_offered = [](const std::string& id, std::uint64_t main_window) {
        auto desktop = desktop::open_desktop();
        if (!desktop) return false;
        return source_offered(**desktop, own_program(main_window), id);
    };
    d.debug_out = [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    };
    d.spawn_stats = [](std::weak_ptr<media::Room> room) { share_stats::spawn_share_stats(std::move(room)); };
    d.audio_supported = [] { return loopback_audio_supported(audio::system_audio()); };
    d.publish_audio = [media = d.media](AudioTarget target, std::shared_ptr<media::Room> room,
                                        std::shared_ptr<std::atomic<bool>> audio_stop) {
        return publish_share_audio(*media, audio::system_audio(), target, std::move(room), std::move(audio_stop));
    };
    return d;
}

namespace {
std::atomic<ShareSession*> installed{nullptr};
}

void set_share_session(ShareSession* session) { installed.store(session); }

ShareSession& share_session() {
    if (ShareSession* s = installed.load()) return *s;
    // Lives for the whole process: a share may still run while the process ends.
    static ShareSession* session = new ShareSession(default_share_deps());
    return *session;
}

}  // namespace quorl::share

// The share session: at most one screen share runs at a time. start_share builds it in a fixed
// order (proxy, room, capture thread, video publication, share audio) and answers the encoder
// label; stop_share takes it down; screen_update restarts it with merged arguments.
//
// Start, stop and update are serialised by one first-come-first-served lock held for the whole
// operation, so overlapping commands never leave a share that nothing owns.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "connect/endpoint/endpoint.h"
#include "connect/pin/pins.h"
#include "platform/app_handle/app_handle.h"
#include "platform/media/media.h"
#include "platform/runtime/async_lock.h"
#include "share/session/capture_thread.h"
#include "share/session/share_args.h"
#include "share/audio/loopback_thread.h"
#include "share/proxy/proxy.h"

namespace quorl::share {

// What the session works with; tests replace the parts at the platform's edge.
struct ShareDeps {
    std::shared_ptr<media::MediaClient> media;
    std::function<CaptureEnv()> capture_env = default_capture_env;
    std::function<void(CaptureInputs, CaptureEnv)> capture_body = capture_thread;
    std::function<void()> open_log;  // rotates and reopens the share log
    std::function<pin::PinList()> load_pins;
    std::function<std::string()> build_number;
    std::function<std::uint32_t()> own_pid;
    std::function<std::uint32_t(std::uint64_t window)> window_process_id;  // 0 when unknown
    // Whether the source id names what screen_sources would offer now, given the program's main
    // window: the program's own windows and windows not shown are not. Reads the display: runs
    // on the blocking pool. Not set: no source is accepted.
    std::function<bool(const std::string& id, std::uint64_t main_window)> source_offered;
    std::function<void(std::string_view)> debug_out;
    std::function<void(std::weak_ptr<media::Room>)> spawn_stats;
    // Share audio. `audio_supported` may block up to a second: it runs on the blocking pool.
    std::function<bool()> audio_supported;
    std::function<boost::asio::awaitable<std::shared_ptr<media::Publication>>(
        AudioTarget, std::shared_ptr<media::Room>, std::shared_ptr<std::atomic<bool>>)>
        publish_audio;
    // A proxy target's deadlines (shortened by tests).
    share_proxy::ProxyDeadlines proxy_deadlines;
};

// The real desktop, media client and files.
ShareDeps default_share_deps();

// The running share.
struct ActiveShare {
    StartArgs args;
    std::shared_ptr<media::Room> room;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<std::atomic<bool>> audio_stop;
    std::optional<std::thread> capture;
    AudioTarget audio_target;
    std::shared_ptr<media::Publication> audio;
    std::unique_ptr<share_proxy::ProxyListener> listener;
};

class ShareSession {
public:
    explicit ShareSession(ShareDeps deps) : deps_(std::move(deps)) {}
    ~ShareSession();
    ShareSession(const ShareSession&) = delete;
    ShareSession& operator=(const ShareSession&) = delete;

    // Stops the running share, then starts the new one; answers the encoder label or the error.
    boost::asio::awaitable<Result<std::string>> start_share(AppHandle& app, StartArgs args, endpoint::Endpoint caller);

    // Takes the running share down (thread joined, room closed); without one, does nothing.
    boost::asio::awaitable<void> stop_share();

    // Restarts the running share with the update's values over its own; "Трансляция не идёт"
    // without one.
    boost::asio::awaitable<Result<std::string>> screen_update(AppHandle& app, UpdateArgs update,
                                                             endpoint::Endpoint caller);

    // screen_audio: switches the running share's sound on (`on` true) or off, or tells its state
    // (none). Answers the resulting state, none when share audio is unavailable here, or the
    // failure. Calls are serialised, so two that switch on together publish one track.
    boost::asio::awaitable<Result<std::optional<bool>>> screen_audio(std::optional<bool> on);

    // The running share's arguments (screen_audio keeps its `audio` member), under the state lock.
    template <class F>
    auto with_state(F&& f) {
        std::lock_guard l(state_mu_);
        return f(state_);
    }

private:
    boost::asio::awaitable<Result<std::string>> start_locked(AppHandle& app, StartArgs args, endpoint::Endpoint caller);
    boost::asio::awaitable<void> stop_locked();
    boost::asio::awaitable<bool> audio_supported_here();
    boost::asio::awaitable<bool> source_offered_now(AppHandle& app, const std::string& id);

    ShareDeps deps_;
    runtime::AsyncLock op_lock_;
    runtime::AsyncLock audio_lock_;
    std::mutex state_mu_;
    std::optional<ActiveShare> state_;
};

// The process-wide session: the one installed with set_share_session, else one with the real
// dependencies, made on first use.
ShareSession& share_session();

// Installs the process-wide session before its first use (tests of the commands); the caller
// keeps it alive.
void set_share_session(ShareSession* session);

}  // namespace quorl::share

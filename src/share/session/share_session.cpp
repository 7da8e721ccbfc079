/*
 * Runs at most one screen share. start_locked first tears down any running share, then checks the
 * source, opens the loopback TLS proxy, connects the room through it, starts the capture thread,
 * waits for its report, publishes video and then audio. Only after all of that does it store
 * everything in state_. stop_locked empties state_ under state_mu_, raises the stop flags, joins
 * the thread on the blocking pool, then closes the room and the listener. screen_audio works on a
 * copy of state_'s handles under its own audio_lock_.
 */
#include "share/session/share_session.h"

#include <exception>

#include "core/text.h"
#include "platform/runtime/runtime.h"
#include "share/session/oneshot.h"
#include "share/session/session_rules.h"
#include "share/log/share_log.h"
#include "connect/tls_config/tls_client_config.h"

namespace quorl::share {
namespace {

// A thread is never dropped joinable: it is joined on the blocking pool (it has ended or is
// about to).
boost::asio::awaitable<void> join_on_pool(std::optional<std::thread>& thread) {
    // A missing or already-joined thread needs nothing. The handle moves into a shared_ptr so the
    // pool's closure can own it while the caller's optional is emptied at once.
    if (!thread || !thread->joinable()) co_return;
    auto owned = std::make_shared<std::thread>(std::move(*thread));
    thread.reset();
    try {
        // An exception from the pool is swallowed, so a stop always goes on to close the room.
        co_await runtime::run_blocking([owned] { owned->join(); });
    } catch (const std::exception&) {
    }
}

}  // namespace

boost::asio::awaitable<bool> ShareSession::audio_supported_here() {
    // With no check installed, share audio counts as unsupported. The function is copied so the
    // closure does not point into deps_.
    if (!deps_.audio_supported) co_return false;
    // Asking the audio server may take up to a second: never on a runtime worker.
    auto check = deps_.audio_supported;
    co_return co_await runtime::run_blocking([check] { return check(); });
}

boost::asio::awaitable<bool> ShareSession::source_offered_now(AppHandle& app, const std::string& id) {
    if (!deps_.source_offered) co_return false;
    const std::uint64_t main_window = app.main_window_handle();
    // Reading the display blocks: never on a runtime worker. The closure points into this frame,
    // which waits for its answer.
    const auto* check = &deps_.source_offered;
    const std::string* source = &id;
    try {
        co_return co_await runtime::run_blocking([check, source, main_window] { return (*check)(*source, main_window); });
    } catch (const std::exception&) {
        // An exception from the check or the pool counts as not offered, so the start answers
        // "Источник не найден".
        co_return false;
    }
}

boost::asio::awaitable<Result<std::optional<bool>>> ShareSession::screen_audio(std::optional<bool> on) {
    // Unsupported audio answers none before the lock or the state is looked at, even with no share
    // running.
    if (!co_await audio_supported_here()) co_return std::optional<bool>();
    // One switch at a time: a second "on" waits for the first one's track and only unmutes it.
    auto held = co_await audio_lock_.lock();

    // These handles are copied under state_mu_ so no await below holds the mutex. A share stopped
    // meanwhile keeps them alive until this call ends.
    std::shared_ptr<media::Room> room;
    std::shared_ptr<media::Publication> audio;
    AudioTarget target;
    std::shared_ptr<std::atomic<bool>> audio_stop;
    {
        std::lock_guard l(state_mu_);
        if (!state_) co_return fail("Трансляция не идёт");
        room = state_->room;
        audio = state_->audio;
        target = state_->audio_target;
        audio_stop = state_->audio_stop;
    }

    bool state = false;
    if (!on) {
        // With `on` none, the answer is the current state: a track exists and is not muted.
        state = audio && !audio->muted();
    } else if (audio) {
        // Unmuting also brings back a capture that has ended; when it cannot, it fails.
        if (auto set = co_await audio->set_muted(!*on); !set && *on)
            co_return fail("Не удалось включить звук трансляции");
        // A failed set_muted only matters when switching on. Switching off with a failure still
        // reports false.
        state = *on;
    } else if (*on) {
        std::shared_ptr<media::Publication> published;
        if (deps_.publish_audio) published = co_await deps_.publish_audio(target, room, audio_stop);
        if (!published) co_return fail("Не удалось включить звук трансляции");
        {
            std::lock_guard l(state_mu_);
            // Only the share it was published for keeps it; otherwise it goes with this frame.
            if (state_ && state_->room == room) state_->audio.swap(published);
        }
        state = true;
    }

    {
        std::lock_guard l(state_mu_);
        // The stored args keep the choice, so an update that leaves `audio` unset restarts with
        // it.
        if (state_) state_->args.audio = state;
    }
    share_log(std::string("звук трансляции: ") + (state ? "включён" : "выключен"));
    co_return std::optional<bool>(state);
}

ShareSession::~ShareSession() {
    std::lock_guard l(state_mu_);
    // The destructor cannot await, so it raises both flags and joins the capture thread directly,
    // still under state_mu_. The room and listener go with state_.
    if (state_ && state_->capture && state_->capture->joinable()) {
        state_->audio_stop->store(true);
        state_->stop->store(true);
        state_->capture->join();
    }
}

boost::asio::awaitable<Result<std::string>> ShareSession::start_share(AppHandle& app, StartArgs args,
                                                                      endpoint::Endpoint caller) {
    // op_lock_ is held across every await of the start, so a stop or update issued meanwhile waits
    // for it.
    auto held = co_await op_lock_.lock();
    co_return co_await start_locked(app, std::move(args), std::move(caller));
}

boost::asio::awaitable<void> ShareSession::stop_share() {
    auto held = co_await op_lock_.lock();
    co_await stop_locked();
}

boost::asio::awaitable<Result<std::string>> ShareSession::screen_update(AppHandle& app, UpdateArgs update,
                                                                       endpoint::Endpoint caller) {
    auto held = co_await op_lock_.lock();
    std::optional<StartArgs> running;
    {
        std::lock_guard l(state_mu_);
        // Because start_locked stops this share before building the merged one, an update whose
        // start then fails leaves no share running.
        if (state_) running = state_->args;
    }
    if (!running) co_return fail("Трансляция не идёт");
    co_return co_await start_locked(app, merge_update(*running, update), std::move(caller));
}

boost::asio::awaitable<void> ShareSession::stop_locked() {
    std::optional<ActiveShare> share;
    {
        std::lock_guard l(state_mu_);
        // Swapping empties state_ at once, so screen_audio and with_state see no share while
        // teardown goes on.
        share.swap(state_);
    }
    if (!share) co_return;
    // Both flags are raised before the join so the capture thread can leave its loop.
    share->audio_stop->store(true);
    share->stop->store(true);
    co_await join_on_pool(share->capture);
    // The room says goodbye through the proxy; closing the listener afterwards ends whatever
    // tunnel is still open.
    co_await share->room->close();
    if (share->listener) share->listener->close();
    share_log_str("комната трансляции закрыта");
}

boost::asio::awaitable<Result<std::string>> ShareSession::start_locked(AppHandle& app, StartArgs args,
                                                                      endpoint::Endpoint caller) {
    // Any running share is taken down first, so a new start replaces it; the share log is reopened
    // only after that.
    co_await stop_locked();
    if (deps_.open_log) deps_.open_log();

    // The id must parse before the display is asked. Per its rule "w:+42" passes and "w:0x2a" does
    // not.
    const auto source = session_source(args.source);
    if (!source) co_return fail("Источник не найден");
    // Only what the listing would offer: never the program's own windows (the call itself) nor a
    // window that is not shown, which would stream the moment it appears.
    if (!co_await source_offered_now(app, args.source)) co_return fail("Источник не найден");

    // The proxy: a loopback listener of this share, carried over TLS to the signalling server.
    const endpoint::Endpoint signalling = signalling_endpoint(args.url, caller);
    const ProxyTexts texts = proxy_texts(signalling.url);
    auto bound = share_proxy::ProxyListener::bind();
    if (!bound) co_return fail("Соединение: " + bound.error());
    std::unique_ptr<share_proxy::ProxyListener> listener = std::move(bound).value();
    // A pinned endpoint gets a config from the loaded pins, an empty list when no loader is set.
    // Others get one without pins.
    auto config = signalling.pin ? tls_config::tls_client_config(deps_.load_pins ? deps_.load_pins() : pin::PinList{})
                                  : tls_config::tls_client_config(std::nullopt);
    if (!config) co_return fail("Соединение: " + config.error());
    const auto server_name = tls::parse_server_name(texts.host);
    // A bad host ends the start here, and the listener, not yet serving, is released with this
    // frame.
    if (!server_name) co_return fail("Соединение: invalid dns name");
    listener->serve({*config, *server_name, texts.authority, texts.host_value, deps_.proxy_deadlines});

    RoomPlan plan = room_plan(args.ice);
    if (plan.route_line) share_log(*plan.route_line);
    // The room connects to the loopback listener, so its traffic goes through the TLS proxy.
    auto connected = co_await deps_.media->connect_room(listener->client_url(), args.token, std::move(plan.options));
    if (!connected) co_return fail("Не удалось подключить трансляцию: " + connected.error());
    std::shared_ptr<media::Room> room = std::move(connected).value();

    // The capture thread reports its stream, then waits for the published track's source.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto [report_tx, report_rx] = make_oneshot<StartReport>();
    auto [source_tx, source_rx] = make_oneshot<VideoSourceRef>();
    std::optional<std::thread> capture;
    bool no_thread = false;
    try {
        CaptureInputs inputs{std::move(report_tx), std::move(source_rx), &app, args, stop, capture_fps(args.fps),
                             [weak = std::weak_ptr<media::Room>(room)] {
                                 auto r = weak.lock();
                                 return r && r->disconnected();
                             }};
        capture.emplace(deps_.capture_body, std::move(inputs), deps_.capture_env());
    } catch (const std::exception&) {
        no_thread = true;  // the system refused a new thread
    }
    // With no thread, no report can come, so the room is closed and the listener released.
    if (no_thread) {
        co_await room->close();
        co_return fail("Трансляция не запустилась");
    }

    std::optional<StartReport> report;
    std::optional<std::string> wait_failure;
    try {
        // Waiting for the thread's first report blocks, so it runs on the pool with the receiver
        // moved into the closure.
        report = co_await runtime::run_blocking([rx = std::move(report_rx)]() mutable { return rx.recv(); });
    } catch (const std::exception& e) {
        wait_failure = e.what();
    }
    // On failure the stop flag is raised and the source sender closed, so a thread waiting for its
    // video source wakes before the join. A reported failure closes the room before the join, a
    // failed wait after it.
    if (!report || std::holds_alternative<StartFailed>(*report)) {
        const bool failed = report.has_value();
        if (failed) co_await room->close();
        stop->store(true);
        source_tx.close();
        co_await join_on_pool(capture);
        if (!failed) co_await room->close();  // dropping the last holder would close it too
        if (wait_failure) co_return fail(*wait_failure);
        if (!failed) co_return fail("Трансляция не запустилась");
        co_return fail(std::get<StartFailed>(*report).text);
    }
    const StartReady ready = std::get<StartReady>(*report);

    std::string label = encoder_label(ready);
    // The two flags passed to the video source are set only on the software path, when no hardware
    // encoder was reported.
    const bool hardware = ready.hw_encoder.has_value();
    auto video = deps_.media->new_native_video_source(ready.width, ready.height, !hardware, !hardware);
    media::VideoPublishOptions publish;
    // For example kbps 2500 gives 2 500 000 bit/s, and 0 gives the 300 kbit/s floor.
    publish.max_bitrate = max_bitrate_bps(args.kbps);
    publish.max_framerate = static_cast<double>(ready.fps);
    publish.degradation = degradation_for(ready, args.mode);
    auto published = co_await room->publish_video(media::LocalVideoTrack{"screen", video}, publish);
    // The publish failed, so the source channel closes without a value and the room is closed
    // before the join.
    if (!published) {
        stop->store(true);
        source_tx.close();
        co_await room->close();
        co_await join_on_pool(capture);
        co_return fail("Публикация видео: " + published.error());
    }
    // Sending the source lets the capture thread go on past its wait.
    source_tx.send(video);

    if (env_text("QUORL_DESKTOP_DEBUG")) {
        if (deps_.debug_out) deps_.debug_out("[share] кодировщик: " + label + "\n");
        if (deps_.spawn_stats) deps_.spawn_stats(room);
    }

    auto audio_stop = std::make_shared<std::atomic<bool>>(false);
    const bool audio_supported = co_await audio_supported_here();
    label = label_with_audio(label, args.audio, audio_supported);
    share_log(start_line(deps_.build_number ? deps_.build_number() : std::string(), label, args.audio, audio_supported));

    AudioTarget audio_target;
    // A screen share targets this process's own pid with the flag false. A window share targets
    // the window's owner pid, 0 when unknown, with the flag true.
    if (source->kind == 'm') {
        audio_target = {deps_.own_pid ? deps_.own_pid() : 0, false};
    } else {
        const std::uint64_t window = source->handle;
        std::uint32_t pid = 0;
        if (deps_.window_process_id) {
            auto lookup = deps_.window_process_id;
            pid = co_await runtime::run_blocking([lookup, window] { return lookup(window); });
        }
        audio_target = {pid, true};
    }
    std::shared_ptr<media::Publication> audio;
    // When not asked or not supported, audio stays null and screen_audio can publish a track
    // later.
    if (args.audio && audio_supported && deps_.publish_audio)
        audio = co_await deps_.publish_audio(audio_target, room, audio_stop);

    {
        // Only a fully started share reaches state_. Every earlier failure returned with state_
        // still empty after stop_locked.
        std::lock_guard l(state_mu_);
        state_.emplace(ActiveShare{std::move(args), std::move(room), std::move(stop), std::move(audio_stop),
                                   std::move(capture), audio_target, std::move(audio), std::move(listener)});
    }
    co_return label;
}

}  // namespace quorl::share

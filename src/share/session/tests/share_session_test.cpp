/*
 * Drives ShareSession end to end on fakes: a recording media client, a scripted capture back end,
 * a fake app handle and an in-memory audio server. The Session fixture fills ShareDeps with hooks
 * that read and record fixture members, such as offered checks, audio targets and log opens. It
 * builds the session lazily, so each test adjusts members and args first, and its destructor
 * always stops the share. Tests go through block_on and check connects, rooms, the proxy listener,
 * the capture thread and share.log lines. ScreenAudio swaps in the real audio publishing and waits
 * out its capture threads on teardown.
 */
#include "share/session/share_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <set>
#include <thread>

#include "platform/app_handle/fake_app_handle.h"
#include "platform/audio/fake_audio_system.h"
#include "platform/media/fake_media.h"
#include "platform/runtime/runtime.h"
#include "share/session/session_rules.h"
#include "share/session/tests/capture_fakes.h"
#include "share/audio/audio_support.h"
#include "share/audio/publish_audio.h"
#include "share/log/share_log.h"
#include "test_support/env_guard.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

namespace quorl::share {
namespace {

using namespace std::chrono_literals;
using runtime::block_on;

// Records every room the fake client hands out (the fake itself keeps only the last).
class RecordingMediaClient final : public media::MediaClient {
public:
    // Delegates to the inner fake, then under mu appends the room just made. If publish_failure is
    // set, it arms that room to refuse before the session can publish on it. rooms keeps every
    // connect in order, so index 0 is the first start's room.
    boost::asio::awaitable<Result<std::shared_ptr<media::Room>>> connect_room(std::string url, std::string token,
                                                                             media::RoomOptions options) override {
        auto r = co_await fake.connect_room(std::move(url), std::move(token), std::move(options));
        if (r) {
            std::lock_guard l(mu);
            rooms.push_back(fake.room);
            if (publish_failure) fake.room->publish_failure = publish_failure;
        }
        co_return r;
    }
    std::shared_ptr<media::VideoSource> new_native_video_source(std::uint32_t w, std::uint32_t h, bool screen,
                                                                bool placeholder) override {
        return fake.new_native_video_source(w, h, screen, placeholder);
    }
    std::shared_ptr<media::AudioSource> new_native_audio_source() override { return fake.new_native_audio_source(); }

    media::FakeMediaClient fake;
    // Guards rooms, since connects can come from several threads at once.
    std::mutex mu;
    std::vector<std::shared_ptr<media::FakeRoom>> rooms;
    // Applied to each room connected after it is set, not to earlier ones.
    std::optional<std::string> publish_failure;
};

// Tries a blocking TCP connect to loopback on the port; true only if it completes, which shows
// whether a share's local proxy is still listening.
bool port_accepts(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

std::uint16_t port_of(const std::string& ws_url) {
    return static_cast<std::uint16_t>(std::stoi(ws_url.substr(ws_url.rfind(':') + 1)));
}

// Polls f every 10 ms up to 500 times, about five seconds, then makes one last call. It is used
// for conditions that the session's threads make true later.
template <class F>
bool eventually(F f) {
    for (int i = 0; i < 500; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return f();
}

// The label expected whenever the fixture's hardware opener runs, since that opener always fails
// with this text.
const std::string no_hw_label = "Процессор · видеокарта недоступна: на видеокарте нет аппаратного кодировщика H.264";

class Session : public ::testing::Test {
protected:
    // Clears both environment switches so the surrounding shell cannot turn on debug or legacy
    // mode. Each hook reads fixture members when called, so changes to members such as backend,
    // not_offered or audio_supported apply even after the session exists.
    Session() {
        env.unset("QUORL_DESKTOP_DEBUG");
        env.unset("QUORL_SHARE_LEGACY");
        deps.media = media;
        deps.capture_env = [this] {
            CaptureEnv e;
            // Each capture opens a new ScriptedBackend over the current script, so replacing
            // backend before a start affects that start's capture.
            e.backends.main = [this]() -> Result<std::unique_ptr<desktop::CaptureBackend>> {
                return std::unique_ptr<desktop::CaptureBackend>(new testing::ScriptedBackend(backend));
            };
            // Hardware encoding always fails here, so a share uses the processor encoder; the
            // error text ends up in the label.
            e.open_hw_encoder = [](std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) -> Result<hwenc::HwEncoder> {
                return fail("на видеокарте нет аппаратного кодировщика H.264");
            };
            e.clock = desktop::system_capture_clock();
            return e;
        };
        // Counts each log open and points the share log at the test's temporary directory, where
        // log() reads it back.
        deps.open_log = [this] {
            ++log_opens;
            open_share_log_in(log_dir.path());
        };
        deps.build_number = [] { return std::string("6.1.0-test"); };
        deps.own_pid = [] { return 4242u; };
        // Only window 77 has an owning process, 7777; any other window reports 0, which the audio
        // table expects for "w:78".
        deps.window_process_id = [](std::uint64_t w) { return w == 77 ? 7777u : 0u; };
        // Records each check with its main window under offered_mu, since starts may run on
        // several threads; everything is offered unless listed in not_offered.
        deps.source_offered = [this](const std::string& id, std::uint64_t main_window) {
            std::lock_guard l(offered_mu);
            offered_checks.emplace_back(id, main_window);
            return !not_offered.contains(id);
        };
        deps.audio_supported = [this] { return audio_supported; };
        // Records the target and returns a publication without touching the room, so these tests
        // see only what the session asked for.
        deps.publish_audio = [this](AudioTarget t, std::shared_ptr<media::Room>,
                                    std::shared_ptr<std::atomic<bool>>) -> boost::asio::awaitable<std::shared_ptr<media::Publication>> {
            audio_targets.push_back(t);
            co_return std::make_shared<media::FakePublication>("TR_audio");
        };
        args.source = "m:5";
        args.token = "tok-1";
        args.width = 1920;
        args.height = 1080;
        args.fps = 30;
        args.kbps = 2500;
        args.mode = "motion";
        // Starts here set no url, so the session signals to this caller endpoint; the room connect
        // then goes to a loopback proxy URL.
        caller = {"main", "https://media.example.test", false, false};
    }
    // Stops any share so the capture thread, room and proxy listener are gone before fixture
    // members such as backend and media are destroyed.
    ~Session() override { block_on(session().stop_share()); }

    // Built on first use from a copy of deps, so later edits to deps are not seen; a test that
    // changes deps resets session_ first.
    ShareSession& session() {
        if (!session_) session_ = std::make_unique<ShareSession>(deps);
        return *session_;
    }
    Result<std::string> start(StartArgs a) { return block_on(session().start_share(app, std::move(a), caller)); }
    Result<std::string> start() { return start(args); }
    bool running() {
        // with_state hands the guarded optional to the lambda; a share counts as running while it
        // holds a value, even after its room ended.
        return session().with_state([](std::optional<ActiveShare>& s) { return s.has_value(); });
    }
    std::vector<std::string> log() {
        return test_support::read_log_messages(log_dir.path() / "share.log");
    }
    std::size_t ended_events() { return app.events_named("screen_ended").size(); }

    test_support::TempDir log_dir{"session-log"};
    test_support::EnvGuard env;
    std::shared_ptr<RecordingMediaClient> media = std::make_shared<RecordingMediaClient>();
    std::shared_ptr<testing::ScriptedBackend::Script> backend = std::make_shared<testing::ScriptedBackend::Script>();
    ShareDeps deps;
    std::unique_ptr<ShareSession> session_;
    FakeAppHandle app;
    StartArgs args;
    endpoint::Endpoint caller;
    // Read on every start through deps.audio_supported, so it may change between starts.
    bool audio_supported = false;
    std::vector<AudioTarget> audio_targets;
    int log_opens = 0;
    std::mutex offered_mu;
    std::set<std::string> not_offered;  // sources that screen_sources would not list now
    std::vector<std::pair<std::string, std::uint64_t>> offered_checks;  // id, main window
};

// With a TURN server and policy "relay", the connect asks for relay transport. The room is reached
// through a listening loopback proxy. The source is made at 1280×720 although args ask 1920×1080.
// Motion on the processor encoder publishes with maintain_framerate and 2500 kbps as 2500000 bps.
TEST_F(Session, SuccessfulStartConnectsPublishesAndFeedsTheTrack) {
    args.ice = Ice{"eu", {IceSrv{Urls{std::string("turn:t.example.test:3478")}, "u", "p"}}, "relay"};
    args.encoder = "";
    const auto label = start();
    ASSERT_TRUE(label.ok()) << label.error();
    EXPECT_EQ(*label, no_hw_label);
    ASSERT_EQ(media->fake.connects.size(), 1u);
    const auto& c = media->fake.connects[0];
    EXPECT_EQ(c.url.rfind("ws://127.0.0.1:", 0), 0u);
    EXPECT_EQ(c.token, "tok-1");
    EXPECT_EQ(c.options.ice_transport_policy, media::IceTransportPolicy::relay);
    EXPECT_TRUE(port_accepts(port_of(c.url)));  // the share's proxy listens

    ASSERT_EQ(media->fake.video_sources.size(), 1u);
    const auto& source = *media->fake.video_sources[0];
    EXPECT_EQ(source.width, 1280u);
    EXPECT_EQ(source.height, 720u);
    EXPECT_TRUE(source.screen_content);
    EXPECT_TRUE(source.placeholder_frames);
    const auto& room = *media->rooms[0];
    ASSERT_EQ(room.video_tracks, std::vector<std::string>{"screen"});
    EXPECT_EQ(room.video_options[0].max_bitrate, 2500000u);
    EXPECT_EQ(room.video_options[0].max_framerate, 30.0);
    EXPECT_EQ(room.video_options[0].degradation, media::DegradationPreference::maintain_framerate);

    // The thread got the source: a frame written by the back end reaches it.
    ASSERT_TRUE(eventually([&] { return backend->target.has_value(); }));
    // The frame is written at the back end's 1920×1080, larger than the 1280×720 source, and must
    // still arrive as a raw frame.
    testing::write_frame(*backend->target->slot, 1920, 1080, 90);
    EXPECT_TRUE(eventually([&] {
        std::lock_guard l(media->fake.video_sources[0]->mu);
        return !media->fake.video_sources[0]->raw_frames.empty();
    }));
    const auto lines = log();
    ASSERT_GE(lines.size(), 3u);
    // The log holds the route, capture and start lines in that order.
    EXPECT_EQ(lines[0], "маршрут: регион eu, TURN-серверов 1, политика relay");
    EXPECT_EQ(lines[1].rfind("захват: Windows Graphics Capture, источник 1920×1080", 0), 0u);
    EXPECT_EQ(lines[2], "старт: Linux 6.1.0-test, " + no_hw_label + ", звук: выключен");
    EXPECT_TRUE(running());
}

// Each row sets one fault on a fresh session, media client and script, then checks the answer
// text, one log open and that no share remains. It also checks whether a room was connected, and
// if so that it closed exactly once. Faults before the connect leave no room, and faults after it
// close the room.
TEST_F(Session, FailureTable) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string answer;
        bool room_connected, room_closed, listener_left;
    };
    const Case cases[] = {
        {"source", [&] { args.source = "mm:1"; }, "Источник не найден", false, false, false},
        {"not offered", [&] { not_offered = {"m:5"}; }, "Источник не найден", false, false, false},
        {"server name", [&] { caller.url = "https://[::1]"; }, "Соединение: invalid dns name", false, false, false},
        {"room", [&] { media->fake.connect_failure = "401 unauthorized"; },
         "Не удалось подключить трансляцию: 401 unauthorized", false, false, false},
        {"no report", [&] { deps.capture_body = [](CaptureInputs, CaptureEnv) {}; }, "Трансляция не запустилась", true,
         true, false},
        {"capture failed", [&] { backend->size.reset(); }, "Источник не найден (окно закрыто?)", true, true, false},
        {"publish", [&] { media->publish_failure = "track refused"; }, "Публикация видео: track refused", true, true,
         false},
    };
    // Everything a row might have changed is put back first. session_.reset() then forces a new
    // session built from the row's deps, because a session keeps the copy of deps it was made
    // with.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        media = std::make_shared<RecordingMediaClient>();
        deps.media = media;
        // Restores the real capture thread after the "no report" row replaced it with a body that
        // returns without reporting.
        deps.capture_body = capture_thread;
        backend = std::make_shared<testing::ScriptedBackend::Script>();
        caller.url = "https://media.example.test";
        args.source = "m:5";
        not_offered.clear();
        session_.reset();
        c.arrange();
        const int opens = log_opens;
        const auto answer = start();
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), c.answer);
        EXPECT_EQ(log_opens, opens + 1);
        EXPECT_FALSE(running());
        ASSERT_EQ(media->rooms.size(), c.room_connected ? 1u : 0u);
        if (c.room_connected) EXPECT_EQ(media->rooms[0]->closes.load(), 1);
        // Probed only when a connect was attempted, since only then is there a port; listener_left
        // is false in every row, so every failure must close the listener.
        if (!media->fake.connects.empty())
            EXPECT_EQ(port_accepts(port_of(media->fake.connects[0].url)), c.listener_left);
        EXPECT_FALSE(backend->target);  // the capture never ran
    }
    // Failed starts never count as a share that ended, so no screen_ended event is sent.
    EXPECT_EQ(ended_events(), 0u);
    for (const auto& l : log()) EXPECT_EQ(l.find("трансляция"), std::string::npos) << l;  // the thread ended quietly
}

// Stopping with nothing running writes nothing. Stopping a share closes its room once, shuts the
// listener and stops the back end once. It logs the stop then the room close, without a
// screen_ended event, and a second stop adds no lines.
TEST_F(Session, StopWithAndWithoutAShare) {
    block_on(session().stop_share());
    EXPECT_TRUE(log().empty());

    ASSERT_TRUE(start().ok());
    const auto port = port_of(media->fake.connects[0].url);
    block_on(session().stop_share());
    EXPECT_FALSE(running());
    EXPECT_EQ(media->rooms[0]->closes.load(), 1);
    EXPECT_FALSE(port_accepts(port));  // the listener went with its share
    const auto lines = log();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "трансляция остановлена");
    EXPECT_EQ(lines.back(), "комната трансляции закрыта");
    EXPECT_EQ(backend->stops, 1);
    EXPECT_EQ(ended_events(), 0u);
    block_on(session().stop_share());
    EXPECT_EQ(log().size(), lines.size());
}

// The second start closes the first room before it logs its own start, so exactly one "старт:"
// line follows the close, and each start opens the log once.
TEST_F(Session, ASecondStartStopsTheFirstBeforeItsOwnLines) {
    ASSERT_TRUE(start().ok());
    args.token = "tok-2";
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(media->rooms[0]->closes.load(), 1);
    EXPECT_EQ(media->rooms[1]->closes.load(), 0);
    const auto lines = log();
    const auto closed = std::find(lines.begin(), lines.end(), "комната трансляции закрыта");
    ASSERT_NE(closed, lines.end());
    EXPECT_EQ(std::count_if(closed, lines.end(), [](const auto& l) { return l.rfind("старт:", 0) == 0; }), 1);
    EXPECT_EQ(log_opens, 2);
}

// Three starts race and each connects its own room, yet afterwards only one room is still open and
// one share is running.
TEST_F(Session, OverlappingStartsLeaveExactlyOneShare) {
    session();  // made once here: the fixture makes it lazily, which three threads must not race on
    std::vector<std::future<Result<std::string>>> starts;
    for (int i = 0; i < 3; ++i)
        starts.push_back(std::async(std::launch::async, [this, i] {
            StartArgs a = args;
            a.token = "tok-" + std::to_string(i);
            return start(a);
        }));
    for (auto& f : starts) EXPECT_TRUE(f.get().ok());
    ASSERT_EQ(media->rooms.size(), 3u);
    int open_rooms = 0;
    for (const auto& r : media->rooms) open_rooms += r->closes.load() == 0 ? 1 : 0;
    EXPECT_EQ(open_rooms, 1);
    EXPECT_TRUE(running());
}

// Without a share, an update fails before any connect. With one, it restarts on the merged
// arguments: the new token connects a second room, window 77 is reopened, and "detail" now gives
// maintain_resolution. The stored args carry the update's fps.
TEST_F(Session, UpdateRestartsWithTheMergedArgumentsOrSaysNothingRuns) {
    const auto none = block_on(session().screen_update(app, UpdateArgs{"tok-2", 1280, 720, 15, 1000, "detail", "", std::nullopt, std::nullopt}, caller));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "Трансляция не идёт");
    EXPECT_TRUE(media->fake.connects.empty());

    args.source = "w:77";
    ASSERT_TRUE(start().ok());
    const auto again = block_on(session().screen_update(app, UpdateArgs{"tok-2", 1280, 720, 15, 1000, "detail", "", std::nullopt, std::nullopt}, caller));
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, no_hw_label);
    ASSERT_EQ(media->fake.connects.size(), 2u);
    EXPECT_EQ(media->fake.connects[1].token, "tok-2");
    EXPECT_EQ(backend->opened->handle, 77u);
    EXPECT_EQ(media->rooms[1]->video_options[0].degradation, media::DegradationPreference::maintain_resolution);
    const auto running_args = session().with_state([](std::optional<ActiveShare>& s) { return s->args; });
    EXPECT_EQ(running_args.source, "w:77");
    EXPECT_EQ(running_args.fps, 15u);
}

// The offered check gets the source id and the app's window handle, and it runs again on update.
// Once the source is not offered, the update fails, the old share is gone and no new connect
// happens.
TEST_F(Session, OnlyOfferedSourcesStartAndAnUpdateChecksAgain) {
    app.window_handle = 0x500001;
    args.source = "w:77";
    ASSERT_TRUE(start().ok());
    {
        std::lock_guard l(offered_mu);
        ASSERT_EQ(offered_checks.size(), 1u);
        EXPECT_EQ(offered_checks[0], (std::pair<std::string, std::uint64_t>{"w:77", 0x500001}));
    }
    // The window was hidden meanwhile: the restart finds nothing to share and no share remains.
    not_offered = {"w:77"};
    const auto update =
        block_on(session().screen_update(app, UpdateArgs{"tok-2", 1280, 720, 15, 1000, "detail", "", std::nullopt, std::nullopt}, caller));
    ASSERT_FALSE(update.ok());
    EXPECT_EQ(update.error(), "Источник не найден");
    EXPECT_FALSE(running());
    EXPECT_EQ(media->fake.connects.size(), 1u);
}

// Every row asks for audio with the processor encoder. Unsupported audio adds the label suffix and
// publishes nothing. Supported audio publishes once, targeting pid 4242 without the window flag
// for a monitor. For a window it targets the owner's pid with the flag, or 0 when the window has
// no owner.
TEST_F(Session, AudioAskedFollowsSupportAndTheSharedSource) {
    struct Case {
        std::string source;
        bool supported;
        std::string label_tail, word;
        std::optional<AudioTarget> target;
    };
    const Case cases[] = {
        {"m:5", false, " · без звука трансляции (нет звукового сервера)", "недоступен: нет звукового сервера", {}},
        {"m:5", true, "", "включён", AudioTarget{4242, false}},
        {"w:77", true, "", "включён", AudioTarget{7777, true}},
        {"w:78", true, "", "включён", AudioTarget{0, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + (c.supported ? " supported" : ""));
        audio_targets.clear();
        audio_supported = c.supported;
        args.source = c.source;
        args.audio = true;
        args.encoder = "cpu";
        const auto label = start();
        ASSERT_TRUE(label.ok()) << label.error();
        EXPECT_EQ(*label, std::string(cpu_encoder_label) + c.label_tail);
        EXPECT_EQ(log().back(), "старт: Linux 6.1.0-test, " + *label + ", звук: " + c.word);
        ASSERT_EQ(audio_targets.size(), c.target ? 1u : 0u);
        if (c.target) {
            EXPECT_EQ(audio_targets[0].pid, c.target->pid);
            EXPECT_EQ(audio_targets[0].window, c.target->window);
        }
    }
}

// A disconnected room sends one screen_ended event and logs the end, but the share stays in state
// until stop_share, which sends no second event.
TEST_F(Session, DisconnectedRoomEndsTheShareOnce) {
    ASSERT_TRUE(start().ok());
    media->rooms[0]->is_disconnected = true;
    ASSERT_TRUE(eventually([&] { return ended_events() == 1; }));
    EXPECT_TRUE(eventually([&] { return log().back() == "трансляция закончилась (источник закрыт или ошибки)"; }));
    EXPECT_TRUE(running());  // until stop_share
    block_on(session().stop_share());
    EXPECT_EQ(ended_events(), 1u);
}

// Setting the debug variable, even to empty text, prints the label once with a newline and hands
// the statistics hook a live room.
TEST_F(Session, DebugModePrintsTheLabelAndStartsTheStatistics) {
    env.set("QUORL_DESKTOP_DEBUG", "");
    std::vector<std::string> out;
    int stats = 0;
    deps.debug_out = [&](std::string_view l) { out.emplace_back(l); };
    deps.spawn_stats = [&](std::weak_ptr<media::Room> r) { stats += r.expired() ? 0 : 1; };
    args.encoder = "cpu";
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(out, std::vector<std::string>{"[share] кодировщик: Процессор · OpenH264 (до 720p30)\n"});
    EXPECT_EQ(stats, 1);
}

// screen_audio over the real publishing of the share's sound, with the fake media client and an
// audio server in memory; whether sound is supported is the real check against that server.
class ScreenAudio : public Session {
protected:
    // Support becomes the real check against the fake server and publishing the real function
    // behind a pause. threads counts successful publishes, each of which starts one loopback
    // capture.
    ScreenAudio() {
        deps.audio_supported = [this] { return loopback_audio_supported(sound); };
        deps.publish_audio = [this](AudioTarget t, std::shared_ptr<media::Room> room,
                                    std::shared_ptr<std::atomic<bool>> stop)
            -> boost::asio::awaitable<std::shared_ptr<media::Publication>> {
            // Long enough for a second caller to arrive while the first one publishes.
            boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, 50ms);
            co_await pause.async_wait(boost::asio::use_awaitable);
            auto published = co_await publish_share_audio(*media, sound, t, std::move(room), std::move(stop));
            // Counted so teardown knows how many loopback captures to wait for.
            if (published) ++threads;
            co_return published;
        };
    }
    ~ScreenAudio() override {
        // The loopback threads hold the audio server: they must be gone before it is.
        block_on(session().stop_share());
        // Waits until the server has seen at least as many captures as publishes and none remain
        // open; sound is destroyed right after this body.
        EXPECT_TRUE(eventually([this] {
            return static_cast<int>(sound.started().size()) >= threads.load() && sound.open_captures() == 0;
        }));
    }
    // An ok result with no value means the command does not apply; otherwise it carries the audio
    // state after the call.
    Result<std::optional<bool>> audio(std::optional<bool> on) { return block_on(session().screen_audio(on)); }
    // Counts tracks on the room the fake connected last, under its mutex because publishing runs
    // on other threads.
    std::size_t audio_tracks() {
        std::lock_guard l(media->fake.room->mu);
        return media->fake.room->audio_tracks.size();
    }
    bool log_has(const std::string& line) {
        const auto lines = log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    audio::FakeAudioSystem sound;
    std::atomic<int> threads{0};
};

// QUORL_SHARE_LEGACY is read when the command runs. When set, every request answers ok with no
// value and touches nothing, even with a share started without it. When unset and no share runs,
// the command fails.
TEST_F(ScreenAudio, UnavailableAndNoShare) {
    // Without a share it says so; with the legacy mode forced it is null with and without one.
    const auto idle = audio(true);
    ASSERT_FALSE(idle.ok());
    EXPECT_EQ(idle.error(), "Трансляция не идёт");

    env.set("QUORL_SHARE_LEGACY", "");
    for (std::optional<bool> on : {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)}) {
        const auto r = audio(on);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_FALSE(r->has_value());
    }
    // The share itself starts on the streaming back end; the mode counts when the command runs.
    env.unset("QUORL_SHARE_LEGACY");
    ASSERT_TRUE(start().ok());
    env.set("QUORL_SHARE_LEGACY", "");
    for (std::optional<bool> on : {std::optional<bool>(), std::optional<bool>(true)}) {
        const auto r = audio(on);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_FALSE(r->has_value());
    }
    EXPECT_EQ(audio_tracks(), 0u);
    EXPECT_FALSE(log_has("звук трансляции: выключен"));
}

// A query with no value reports off and logs it. Two ons publish one track and one capture of the
// window owner's process tree. Off keeps the track, and the off state carries into an update that
// leaves audio unset, so the restarted room gets no track.
TEST_F(ScreenAudio, QueryOnOffAndTheStateKeptForUpdates) {
    args.source = "w:77";
    ASSERT_TRUE(start().ok());
    const auto query = audio(std::nullopt);
    ASSERT_TRUE(query.ok()) << query.error();
    EXPECT_EQ(*query, std::optional<bool>(false));
    EXPECT_TRUE(log_has("звук трансляции: выключен"));
    EXPECT_EQ(audio_tracks(), 0u);

    // On twice: the first publishes and starts the capture of the window's owner, the second
    // only unmutes the same track.
    for (int i = 0; i < 2; ++i) {
        const auto on = audio(true);
        ASSERT_TRUE(on.ok()) << on.error();
        EXPECT_EQ(*on, std::optional<bool>(true));
    }
    EXPECT_EQ(audio_tracks(), 1u);
    EXPECT_TRUE(log_has("звук трансляции: включён"));
    ASSERT_TRUE(eventually([this] { return sound.started().size() == 1; }));
    EXPECT_EQ(sound.started()[0], (audio::LoopbackTarget{7777, audio::LoopbackMode::include_tree}));

    // The captured sound reaches the track's source as 10 ms frames.
    sound.feed(std::vector<std::uint8_t>(audio::chunk_bytes, 0));
    ASSERT_TRUE(eventually([this] {
        std::lock_guard l(media->fake.audio_sources.at(0)->mu);
        return media->fake.audio_sources[0]->frames.size() == 1;
    }));
    EXPECT_EQ(media->fake.audio_sources[0]->frames[0].size(), 960u);

    const auto off = audio(false);
    ASSERT_TRUE(off.ok()) << off.error();
    EXPECT_EQ(*off, std::optional<bool>(false));
    EXPECT_EQ(*audio(std::nullopt), std::optional<bool>(false));
    EXPECT_EQ(audio_tracks(), 1u);

    // Off, then an update without `audio`: the restarted share has no sound.
    const auto updated = block_on(session().screen_update(
        app, UpdateArgs{"tok-2", 1280, 720, 15, 1000, "detail", "", std::nullopt, std::nullopt}, caller));
    ASSERT_TRUE(updated.ok()) << updated.error();
    EXPECT_EQ(audio_tracks(), 0u);  // the new room's
    EXPECT_EQ(*audio(std::nullopt), std::optional<bool>(false));
}

// A refused publish answers a fixed error and logs the server's reason. It starts no capture and
// leaves audio off.
TEST_F(ScreenAudio, APublishFailureIsAnsweredAndLogged) {
    ASSERT_TRUE(start().ok());
    media->fake.room->publish_failure = "сервер отказал";
    const auto on = audio(true);
    ASSERT_FALSE(on.ok());
    EXPECT_EQ(on.error(), "Не удалось включить звук трансляции");
    EXPECT_TRUE(log_has("звук трансляции не опубликован: сервер отказал"));
    EXPECT_TRUE(sound.started().empty());
    EXPECT_EQ(*audio(std::nullopt), std::optional<bool>(false));
}

// Both concurrent ons answer true, yet only one track is published and a single capture starts.
TEST_F(ScreenAudio, TwoConcurrentOnsPublishOneTrack) {
    ASSERT_TRUE(start().ok());
    std::optional<Result<std::optional<bool>>> a, b;
    // Each thread writes only its own optional, and join orders those writes before the checks
    // read them.
    std::thread first([&] { a.emplace(audio(true)); });
    std::thread second([&] { b.emplace(audio(true)); });
    first.join();
    second.join();
    for (auto* r : {&a, &b}) {
        ASSERT_TRUE((*r)->ok()) << (*r)->error();
        EXPECT_EQ(***r, std::optional<bool>(true));
    }
    EXPECT_EQ(audio_tracks(), 1u);
    // A screen share carries everything but our own process tree.
    ASSERT_TRUE(eventually([this] { return sound.started().size() == 1; }));
    EXPECT_EQ(sound.started()[0], (audio::LoopbackTarget{4242, audio::LoopbackMode::exclude_tree}));
}

// After the capture breaks, its reason is logged. Toggling off and on must then start a second
// capture on the same track instead of publishing another.
TEST_F(ScreenAudio, UnmutingAfterTheCaptureBrokeStartsANewOne) {
    ASSERT_TRUE(start().ok());
    ASSERT_TRUE(audio(true).ok());
    sound.break_capture("сервер звука пропал");
    ASSERT_TRUE(eventually([this] { return log_has("звук трансляции: сервер звука пропал"); }));
    // The thread marks itself ended just after it lets go of the capture: switch until it has.
    EXPECT_TRUE(eventually([this] {
        const auto off = audio(false);
        const auto on = audio(true);
        EXPECT_TRUE(off.ok() && on.ok());
        return on.ok() && *on == std::optional<bool>(true) && sound.started().size() >= 2;
    }));
    EXPECT_EQ(audio_tracks(), 1u);
}

}  // namespace
}  // namespace quorl::share

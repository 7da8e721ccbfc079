/*
 * Drives capture_thread end to end on a manual clock. Each test schedules frames, stops, key
 * requests and rate updates at fixed times, calls capture_thread directly so it runs until the
 * share ends, then inspects the start report, the share log, the recorded raw frames and encoded
 * units, the fake encoder's record and the screen_ended events. reset builds a fresh share, so
 * tests that loop over cases call it at the top of each case and change only what that case needs.
 * HardwareCapture adds an encoder script, and BitrateRules checks the rate bounds and the change
 * rule on their own.
 */
#include "share/session/capture_thread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "platform/app_handle/fake_app_handle.h"
#include "share/session/tests/capture_fakes.h"
#include "share/log/share_log.h"
#include "test_support/env_guard.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

namespace quorl::share {
namespace {

using namespace std::chrono_literals;
using desktop::CaptureClock;
using testing::HwScript;
using testing::ScriptedBackend;

// Expected texts, compared whole with the thread's report and log lines.
const std::string no_hw = "на видеокарте нет аппаратного кодировщика H.264";
const std::string stopped = "трансляция остановлена";
const std::string ended_line = "трансляция закончилась (источник закрыт или ошибки)";

class CaptureThread : public ::testing::Test {
protected:
    void SetUp() override { reset(); }

    // A fresh share: clock, back end, encoder script, video source, flags, arguments.
    void reset() {
        clock = std::make_shared<desktop::ManualCaptureClock>();
        backend = std::make_shared<ScriptedBackend::Script>();
        // No script means no hardware encoder, unless a test makes one.
        hw.reset();
        video = std::make_shared<testing::RecordingVideoSource>();
        app = std::make_unique<FakeAppHandle>();
        stop = std::make_shared<std::atomic<bool>>(false);
        // Null: the room is never lost unless a test sets a predicate.
        room_gone = nullptr;
        debug.clear();
        fps = 30;
        send_source = true;
        report.reset();
        // Reopens the log in the same directory; the file persists across resets, so loops needing
        // only one case's lines delete it first or count from an offset.
        open_share_log_in(log_dir.path());
        // Clears switches an earlier case may have set, so they do not leak into the next case.
        for (const char* v : {"QUORL_SHARE_LEGACY", "QUORL_DESKTOP_DEBUG", "QUORL_SHARE_IGNORE_KEYREQ"}) env.unset(v);
        args.source = "m:7";
        args.token = "t";
        args.width = 1920;
        args.height = 1080;
        args.fps = 30;
        args.kbps = 2500;
        args.mode = "motion";
        args.encoder = "cpu";
    }

    CaptureEnv make_env() {
        CaptureEnv e;
        // Every back end made shares the one script, so a test sees what the thread opened and can
        // reach the capture target through backend->target.
        e.backends.main = [this]() -> Result<std::unique_ptr<desktop::CaptureBackend>> {
            return std::unique_ptr<desktop::CaptureBackend>(new ScriptedBackend(backend));
        };
        e.open_hw_encoder = [this](std::uint32_t w, std::uint32_t h, std::uint32_t f,
                                   std::uint32_t kbps) -> Result<hwenc::HwEncoder> {
            // A null script stands for a machine without a hardware encoder; the opener fails with
            // no_hw, which the ready report then carries as hw_error.
            if (!hw) return fail(no_hw);
            return testing::open_fake_hw_encoder(hw, {w, h, f, kbps});
        };
        e.clock = clock;
        e.debug_out = [this](std::string_view line) { debug.emplace_back(line); };
        return e;
    }

    void run() {
        auto [report_tx, report_rx] = make_oneshot<StartReport>();
        auto [source_tx, source_rx] = make_oneshot<VideoSourceRef>();
        // Closing the channel instead of sending makes the thread give up after its start report;
        // tests that check only the start use this.
        if (send_source) source_tx.send(video);
        else source_tx.close();
        capture_thread({std::move(report_tx), std::move(source_rx), app.get(), args, stop, fps, room_gone}, make_env());
        // capture_thread has returned by now, so the report is already in the channel.
        report = report_rx.recv();
    }

    CaptureClock::time_point at(CaptureClock::duration d) const { return clock->start() + d; }
    void frame_at(CaptureClock::duration d, std::uint8_t level = 100, std::uint32_t w = 1920, std::uint32_t h = 1080) {
        // The write runs when the manual clock reaches that time, into the slot of the target the
        // thread passed to start.
        clock->at(at(d), [=, this] { testing::write_frame(*backend->target->slot, w, h, level); });
    }
    void frames_every(CaptureClock::duration step, CaptureClock::duration until) {
        // Includes `until`: a 5 ms step to 600 ms gives 120 frames.
        for (auto t = step; t <= until; t += step) frame_at(t);
    }
    void stop_at(CaptureClock::duration d) {
        clock->at(at(d), [this] { stop->store(true); });
    }

    // The messages of the share log, without their time stamps.
    std::vector<std::string> log() {
        return test_support::read_log_messages(log_dir.path() / "share.log");
    }
    std::size_t count_in_log(const std::string& line) {
        auto lines = log();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    std::size_t ended_events() { return app->events_named("screen_ended").size(); }

    test_support::TempDir log_dir{"capture-log"};
    test_support::EnvGuard env;
    std::shared_ptr<desktop::ManualCaptureClock> clock;
    std::shared_ptr<ScriptedBackend::Script> backend;
    std::shared_ptr<HwScript> hw;  // none: no hardware encoder on this machine
    std::shared_ptr<testing::RecordingVideoSource> video;
    std::unique_ptr<FakeAppHandle> app;
    std::shared_ptr<std::atomic<bool>> stop;
    std::function<bool()> room_gone;
    std::vector<std::string> debug;
    StartArgs args;
    std::uint32_t fps = 30;
    bool send_source = true;
    std::optional<StartReport> report;
};

TEST_F(CaptureThread, ReadyReportAndStartLinePerPath) {
    struct Case {
        std::string encoder;
        bool hardware;
        desktop::Size source;
        std::uint32_t width, height, fps;
        StartReady ready;
        std::string label;
    };
    // Expected outcomes: the processor path gives at most 1280×720 at 30 fps (1920×1080@60 becomes
    // 1280×720@30, 1366×768 fits as 1280×718); the hardware path keeps the source size rounded
    // down to even (1919×1079 → 1918×1078) or capped by the request (3840×2160 → 1920×1080); a 1×1
    // source is raised to 2×2.
    const Case cases[] = {
        {"cpu", true, {1920, 1080}, 1920, 1080, 60, {{}, {}, 1280, 720, 30}, "процессор (выбран)"},
        {"", false, {1366, 768}, 1920, 1080, 30, {{}, no_hw, 1280, 718, 30}, "процессор (" + no_hw + ")"},
        {"", true, {1919, 1079}, 4096, 4096, 60, {"Fake H.264", {}, 1918, 1078, 60}, "Fake H.264"},
        {"nvenc", true, {3840, 2160}, 1920, 1080, 60, {"Fake H.264", {}, 1920, 1080, 60}, "Fake H.264"},
        {"cpu", false, {1, 1}, 1920, 1080, 5, {{}, {}, 2, 2, 5}, "процессор (выбран)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + " " + std::to_string(c.source.width));
        reset();
        hw = c.hardware ? std::make_shared<HwScript>() : nullptr;
        backend->size = c.source;
        args.encoder = c.encoder;
        args.width = c.width;
        args.height = c.height;
        fps = c.fps;
        // Only the start is under test, so no frame is ever delivered.
        send_source = false;
        run();
        ASSERT_TRUE(report && std::holds_alternative<StartReady>(*report));
        const auto& r = std::get<StartReady>(*report);
        EXPECT_EQ(r.hw_encoder, c.ready.hw_encoder);
        EXPECT_EQ(r.hw_error, c.ready.hw_error);
        EXPECT_EQ(r.width, c.ready.width);
        EXPECT_EQ(r.height, c.ready.height);
        EXPECT_EQ(r.fps, c.ready.fps);
        // The log's source size is raised to at least 2 per side, as in the 1×1 case.
        const desktop::Size kept{std::max(c.source.width, 2u), std::max(c.source.height, 2u)};
        EXPECT_EQ(log().back(), "захват: Windows Graphics Capture, источник " + std::to_string(kept.width) + "×" +
                                    std::to_string(kept.height) + " → поток " + std::to_string(r.width) + "×" +
                                    std::to_string(r.height) + "@" + std::to_string(r.fps) +
                                    ", до 2500 кбит/с, кодировщик: " + c.label);
        if (hw) {
            // Any choice but "cpu" tries the hardware encoder once.
            EXPECT_EQ(hw->opened.size(), c.encoder == "cpu" ? 0u : 1u);
            // Even with no frame ever arriving, an opened hardware encoder is closed exactly once.
            EXPECT_EQ(hw->closed, c.ready.hw_encoder ? 1 : 0);  // the source never came
        }
    }
}

TEST_F(CaptureThread, StartFailuresAreLoggedAndReportedWithoutTheEvent) {
    struct Case {
        std::string source;
        bool legacy, source_gone;
        std::string text;
    };
    // Ids parse_source_id rejects (no number, a '-' sign, no ':') and a source the back end cannot
    // open all give the not-found text; a failed open adds the window-closed hint.
    // QUORL_SHARE_LEGACY, even empty, fails the start with its own text.
    const Case cases[] = {
        {"w:abc", false, false, "Источник не найден"},
        {"m:", false, false, "Источник не найден"},
        {"m:-5", false, false, "Источник не найден"},
        {"screen", false, false, "Источник не найден"},
        {"w:5", false, true, "Источник не найден (окно закрыто?)"},
        {"m:5", true, false, "запасной способ захвата пока недоступен"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        reset();
        if (c.legacy) env.set("QUORL_SHARE_LEGACY", "");
        if (c.source_gone) backend->size.reset();
        args.source = c.source;
        run();
        ASSERT_TRUE(report && std::holds_alternative<StartFailed>(*report));
        EXPECT_EQ(std::get<StartFailed>(*report).text, c.text);
        EXPECT_EQ(log().back(), "ошибка запуска: " + c.text);
    }
    EXPECT_EQ(ended_events(), 0u);
}

TEST_F(CaptureThread, SourceKindsOpenWindowsAndEverythingElseAsMonitors) {
    // Only kind "w" opens a window; "m" and any other kind open a monitor. A '+' before the number
    // is accepted.
    const std::pair<std::string, desktop::CaptureSource> cases[] = {
        {"w:+66000", {desktop::CaptureSource::Kind::window, 66000}},
        {"m:12", {desktop::CaptureSource::Kind::monitor, 12}},
        {"x:3", {desktop::CaptureSource::Kind::monitor, 3}},
    };
    for (const auto& [id, expected] : cases) {
        reset();
        args.source = id;
        send_source = false;
        run();
        ASSERT_TRUE(backend->opened);
        EXPECT_EQ(backend->opened->kind, expected.kind) << id;
        EXPECT_EQ(backend->opened->handle, expected.handle) << id;
    }
}

TEST_F(CaptureThread, ClosedSourceChannelEndsQuietly) {
    hw = std::make_shared<HwScript>();
    args.encoder = "";
    send_source = false;
    run();
    ASSERT_TRUE(report && std::holds_alternative<StartReady>(*report));
    EXPECT_EQ(log().size(), 1u);  // the start line only
    // Capture never started, so the back end never got a target.
    EXPECT_FALSE(backend->target);
    EXPECT_EQ(hw->closed, 1);
    EXPECT_EQ(ended_events(), 0u);
}

TEST_F(CaptureThread, PacesNewFramesAndStampsThemFromOneSecond) {
    // Frames arrive every 5 ms, far faster than 30 fps; sends are expected at most every 30 ms
    // (0.9 × 1/30 s), the first stamped just after 1 s.
    frames_every(5ms, 600ms);
    stop_at(600ms);
    run();
    ASSERT_GE(video->raw.size(), 15u);
    EXPECT_GE(video->raw.front().timestamp_us, 1000000);
    EXPECT_LT(video->raw.front().timestamp_us, 1050000);
    for (std::size_t i = 1; i < video->raw.size(); ++i) {
        const auto gap = video->raw[i].timestamp_us - video->raw[i - 1].timestamp_us;
        EXPECT_GE(gap, 30000) << i;  // 0.9 / 30 s
        EXPECT_LE(gap, 31000) << i;
    }
    // The processor path scales the 1920×1080 frames down to 1280×720.
    EXPECT_EQ(video->raw.front().width, 1280);
    EXPECT_EQ(video->raw.front().height, 720);
    EXPECT_EQ(log().back(), stopped);
    EXPECT_EQ(ended_events(), 0u);
    // The back end is stopped exactly once when the stop flag ends the share.
    EXPECT_EQ(backend->stops, 1);
}

TEST_F(CaptureThread, OnlyTheNewestFrameIsSent) {
    frame_at(1ms, 30);
    frame_at(2ms, 220);  // overwrites the first before the thread takes it
    stop_at(10ms);
    run();
    ASSERT_EQ(video->raw.size(), 1u);
    // The bright second frame's luma, not the first's: only the latest write survives in the slot.
    EXPECT_GT(video->raw[0].y0, 180);
}

TEST_F(CaptureThread, StillPictureIsSentAgainAboutEvery200Ms) {
    // One frame and nothing after it: the thread must keep repeating that picture.
    frame_at(0ms);
    stop_at(1100ms);
    run();
    ASSERT_GE(video->raw.size(), 5u);
    for (std::size_t i = 1; i + 1 < video->raw.size(); ++i) {
        const auto gap = video->raw[i].timestamp_us - video->raw[i - 1].timestamp_us;
        EXPECT_GE(gap, 200000) << i;
        EXPECT_LE(gap, 230000) << i;  // 200 ms, plus at most one wait step
    }
}

// The re-sent still picture is the one converted before; a new frame ends that.
TEST_F(CaptureThread, AStillPictureSentAgainGivesWayToTheNextFrame) {
    frame_at(0ms, 30);
    frame_at(500ms, 220);
    stop_at(900ms);
    run();
    ASSERT_GE(video->raw.size(), 4u);
    EXPECT_LT(video->raw.front().y0, 60);
    EXPECT_GT(video->raw.back().y0, 180);
    // The bright frame comes 500 ms after the first, stamped 1.5 s on the stream clock: every send
    // before that is dark, every send from then on bright.
    for (const auto& f : video->raw) EXPECT_EQ(f.y0 > 120, f.timestamp_us >= 1500000) << f.timestamp_us;
}

TEST_F(CaptureThread, ItemClosedOrLostRoomEndsTheShareWithOneEvent) {
    for (int lost_room = 0; lost_room < 2; ++lost_room) {
        SCOPED_TRACE(lost_room);
        reset();
        frames_every(33ms, 2s);
        if (lost_room) {
            // Room loss is polled; the predicate turns true from 300 ms on.
            room_gone = [this] { return clock->now() >= at(300ms); };
        } else {
            clock->at(at(300ms), [this] {
                // Two close notifications at once must still give a single event.
                backend->target->item_closed();
                backend->target->item_closed();
            });
        }
        run();
        EXPECT_EQ(ended_events(), 1u);
        // Ending this way also raises the shared stop flag.
        EXPECT_TRUE(stop->load());
        // The room-lost line appears only when the room went away.
        EXPECT_EQ(count_in_log("комната трансляции отключилась"), lost_room ? 1u : 0u);
        EXPECT_EQ(log().back(), ended_line);
    }
}

TEST_F(CaptureThread, CaptureThatCannotStartEmitsTheEvent) {
    // Unlike the failures in the start test, a back end that cannot start does send screen_ended.
    backend->start_failure = "Composite недоступен";
    run();
    EXPECT_EQ(log().back(), "захват не запустился: Composite недоступен");
    EXPECT_EQ(ended_events(), 1u);
    EXPECT_TRUE(video->raw.empty());
}

TEST_F(CaptureThread, FailuresAreLoggedAt1_30_60AndThe61stEndsTheShare) {
    // The hardware encoder's errors, and raw frames the layer cannot encode (an encoder that
    // refuses its settings): either way the share ends rather than go on sending nothing.
    for (const bool hardware : {true, false}) {
        SCOPED_TRACE(hardware ? "hardware" : "software");
        std::filesystem::remove(log_dir.path() / "share.log");  // each path's lines only
        reset();
        const std::string error = hardware ? "кодировщик (0x80004005)" : "OpenH264: the encoder refused its settings";
        if (hardware) {
            hw = std::make_shared<HwScript>();
            hw->collect_failure = error;
            args.encoder = "";
        } else {
            video->encode_failure = error;
        }
        // A frame every 40 ms for 10 s gives 250 frames, enough to reach the 61st failure.
        frames_every(40ms, 10s);
        stop_at(30s);  // long after the share should have ended itself
        run();
        std::vector<std::string> failures;
        for (const auto& l : log())
            if (l.rfind("ошибка кадра", 0) == 0) failures.push_back(l);
        // Consecutive failures are logged only at counts 1, 30 and 60.
        EXPECT_EQ(failures, (std::vector<std::string>{"ошибка кадра (1 подряд): " + error,
                                                      "ошибка кадра (30 подряд): " + error,
                                                      "ошибка кадра (60 подряд): " + error}));
        EXPECT_EQ(log().back(), ended_line);
        EXPECT_EQ(ended_events(), 1u);
        // The share ends on its own, without the stop flag, unlike the closed-item and lost-room
        // case.
        EXPECT_FALSE(stop->load());
    }
}

TEST_F(CaptureThread, TenSecondLineAndDebugLine) {
    env.set("QUORL_DESKTOP_DEBUG", "");
    fps = 20;  // a frame every 50 ms, paced at 45 ms
    frames_every(50ms, 10500ms);
    stop_at(10500ms);
    run();
    std::size_t ten = 0;
    for (const auto& l : log())
        if (l.rfind("10 с:", 0) == 0) {
            ++ten;
            // 200 frames in the first 10 s at 20 fps, with no key requests or errors and a dash
            // for the bitrate on the processor path.
            EXPECT_EQ(l, "10 с: кадров 200, запросов ключевого 0, ключевых 0, битрейт —, ошибок 0");
        }
    EXPECT_EQ(ten, 1u);
    // Five debug lines over the 10.5 s run, the first reporting 20 frames per second.
    ASSERT_EQ(debug.size(), 5u);
    EXPECT_EQ(debug[0], "[share] кадров 20.0/с, закодировано 20.0/с, обработка 0.00 мс, битрейт кодировщика 0 кбит/с\n");
}

// --- the hardware path ---------------------------------------------------------------------------

class HardwareCapture : public CaptureThread {
protected:
    void SetUp() override {
        CaptureThread::SetUp();
        hw = std::make_shared<HwScript>();
        // Empty choice: the hardware encoder is used when the script is there.
        args.encoder = "";
        args.kbps = 4000;
    }
    void request_key_at(CaptureClock::duration d) {
        clock->at(at(d), [this] {
            // Under the same mutex the fake's take methods use, since the thread reads this flag.
            std::lock_guard l(video->mu);
            video->key_request = true;
        });
    }
    std::size_t key_units() {
        return static_cast<std::size_t>(
            std::count_if(video->units.begin(), video->units.end(), [](const auto& u) { return u.key; }));
    }
};

TEST_F(HardwareCapture, UnitsCarryTheStreamSizeAndTheFirstIsKey) {
    frames_every(20ms, 300ms);
    stop_at(300ms);
    run();
    ASSERT_GE(video->units.size(), 5u);
    // The fake answers only the first picture and forced ones with an IDR, so exactly one key
    // here.
    EXPECT_TRUE(video->units[0].key);
    EXPECT_EQ(key_units(), 1u);
    // Units carry the stream size, 1920×1080, not the processor path's 1280×720.
    EXPECT_EQ(video->units[0].width, 1920u);
    EXPECT_GE(video->units[0].timestamp_us, 1000000);
    EXPECT_EQ(hw->closed, 1);
}

TEST_F(HardwareCapture, KeyRequestsAreForcedUnlessIgnoredAndTheWatchdogRestarts) {
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore);
        reset();
        hw = std::make_shared<HwScript>();
        args.encoder = "";
        args.kbps = 4000;
        // The log file survives reset, so only lines after this offset belong to this case.
        const std::size_t earlier = log().size();
        if (ignore) env.set("QUORL_SHARE_IGNORE_KEYREQ", "1");
        frames_every(20ms, 10500ms);
        request_key_at(1000ms);
        stop_at(10500ms);
        run();
        // With QUORL_SHARE_IGNORE_KEYREQ the request never reaches the encoder, no key frame
        // follows, and the watchdog restarts it after 0.5 s; the new encoder's first unit is then
        // the second key.
        EXPECT_EQ(hw->forced, ignore ? 0 : 1);
        const std::string restart = "кодировщик не выдал запрошенный ключевой кадр за 0,5 с — перезапуск кодировщика";
        EXPECT_EQ(count_in_log(restart), ignore ? 1u : 0u);
        EXPECT_EQ(hw->opened.size(), ignore ? 2u : 1u);
        EXPECT_EQ(key_units(), 2u);  // the first, and the forced one or the restarted encoder's first
        std::size_t ten = 0;
        const auto lines = log();
        for (auto it = lines.begin() + static_cast<std::ptrdiff_t>(earlier); it != lines.end(); ++it)
            if (const auto& l = *it; l.rfind("10 с:", 0) == 0) {
                ++ten;
                EXPECT_NE(l.find("запросов ключевого 1, ключевых 2"), std::string::npos) << l;
                if (!ignore) EXPECT_NE(l.find(", последний ключевой через 0 мс, битрейт 4000 кбит/с"), std::string::npos) << l;
            }
        EXPECT_EQ(ten, 1u);
    }
}

TEST_F(HardwareCapture, FailedRestartKeepsTheOldEncoderAndTriesAgain) {
    // Forced keys never come, so each watchdog timeout tries a restart.
    hw->answers_forced_keys = false;
    // The first open (at start) succeeds, the first restart fails, the retry succeeds.
    hw->open_failures = {std::nullopt, "кодировщик видеокарты не запустился: занято (0x80070005)"};
    frames_every(20ms, 2s);
    request_key_at(100ms);
    stop_at(2s);
    run();
    std::vector<std::string> watchdog;
    for (const auto& l : log())
        if (l.find("кодировщик") != std::string::npos && l.rfind("захват", 0) != 0) watchdog.push_back(l);
    // Expected order: the restart notice, the failed restart, then the notice again for the retry
    // that succeeds.
    ASSERT_EQ(watchdog.size(), 3u);
    EXPECT_EQ(watchdog[1], "перезапуск кодировщика не удался: кодировщик видеокарты не запустился: занято (0x80070005)");
    EXPECT_EQ(watchdog[0], watchdog[2]);
    ASSERT_EQ(hw->opened.size(), 3u);
    // The retry opens with the configured 4000 kbit/s.
    EXPECT_EQ(hw->opened[2].kbps, 4000u);
    EXPECT_EQ(hw->closed, 2);  // the replaced encoder and the last one
}

TEST_F(HardwareCapture, RateTargetsFollowTheBoundsAndTheFivePercentRule) {
    frames_every(20ms, 400ms);
    const std::uint64_t targets[] = {3900000, 3700000, 100000, 9000000};
    // Updates land at 50, 130, 210 and 290 ms, each between frames.
    for (int i = 0; i < 4; ++i)
        clock->at(at(std::chrono::milliseconds(50 + 80 * i)), [this, t = targets[i]] {
            std::lock_guard l(video->mu);
            video->rate_update = t;
        });
    stop_at(400ms);
    run();
    // 3.9 Mbit/s is within 5 % of 4; 0.1 rises to the 300 kbit/s floor; 9 is capped at 4.
    EXPECT_EQ(hw->bitrates_set, (std::vector<std::uint32_t>{3700000, 300000, 4000000}));
}

TEST_F(HardwareCapture, LostUnitsAreFollowedByAKeyFrame) {
    // The poll right after the first output fails, so that unit is lost.
    hw->fail_next_collects_after_output = 1;
    frames_every(20ms, 400ms);
    stop_at(400ms);
    run();
    EXPECT_EQ(count_in_log("ошибка кадра (1 подряд): выход кодировщика (0x80004005)"), 1u);
    // Losing a unit forces exactly one key frame.
    EXPECT_EQ(hw->forced, 1);
    ASSERT_GE(video->units.size(), 2u);
    EXPECT_TRUE(video->units[0].key);  // the unit after the lost one
}

TEST(BitrateRules, Table) {
    struct Bounds {
        std::uint32_t kbps, ceiling_kbps, max_bps, floor_bps;
    };
    // kbps 0 is raised to the 300 floor; 200 becomes both ceiling and floor, so the floor never
    // exceeds the ceiling; a huge kbps is capped at 4294967 so max_bps still fits 32 bits.
    const Bounds bounds[] = {{0, 300, 300000, 300000},
                             {200, 200, 200000, 200000},
                             {4000, 4000, 4000000, 300000},
                             {5000000, 4294967, 4294967295u, 300000}};
    for (const auto& b : bounds) {
        const auto got = bitrate_bounds(b.kbps);
        EXPECT_EQ(got.kbps, b.ceiling_kbps) << b.kbps;
        EXPECT_EQ(got.max_bps, b.max_bps) << b.kbps;
        EXPECT_EQ(got.floor_bps, b.floor_bps) << b.kbps;
    }
    EXPECT_EQ(bounded_target(100000, bitrate_bounds(200)), 200000u);
    EXPECT_EQ(bounded_target(100000, bitrate_bounds(4000)), 300000u);
    EXPECT_EQ(bounded_target((1ull << 32) + 500000, bitrate_bounds(4000)), 500000u);  // low 32 bits
    // A change counts only when it differs from the current rate by more than 5 %: 3.9 M and 4.2 M
    // against 4 M do not, 3.7 M and 4 200 001 do.
    EXPECT_FALSE(bitrate_change_worth_it(3900000, 4000000));
    EXPECT_TRUE(bitrate_change_worth_it(3700000, 4000000));
    EXPECT_FALSE(bitrate_change_worth_it(4200000, 4000000));
    EXPECT_TRUE(bitrate_change_worth_it(4200001, 4000000));
}

}  // namespace
}  // namespace quorl::share

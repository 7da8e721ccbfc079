// The thread's start: the source, the back end, the encoding path, the report, the video source
// and the start of the back end.
#include <algorithm>

#include "core/text.h"
#include "share/gpu/fit_size.h"
#include "share/legacy/backends.h"
#include "share/session/capture_run.h"
#include "share/session/screen_ended.h"
#include "share/session/source_id.h"
#include "share/log/share_log.h"

namespace quorl::share {

// The run object is a temporary: its state lasts exactly as long as the thread body.
void capture_thread(CaptureInputs in, CaptureEnv env) { capture::CaptureRun(std::move(in), std::move(env)).run(); }

namespace capture {
namespace {

constexpr const char* source_not_found = "Источник не найден";
constexpr const char* item_not_found = "Источник не найден (окно закрыто?)";
constexpr const char* legacy_missing = "запасной способ захвата пока недоступен";

// Each side is raised to at least 2, so a 0 × 1 size from the main back end becomes 2 × 2.
desktop::Size at_least_two(desktop::Size s) { return {std::max(s.width, 2u), std::max(s.height, 2u)}; }

}  // namespace

// The order matters: the start report goes out before the video source is awaited, and the frame
// loop runs only once the back end has started.
void CaptureRun::run() {
    if (!start()) return;
    // Blocks with no time limit until the session sends the source or drops its sender.
    auto source = in_.source_rx.recv();
    // An empty channel and a null source are handled alike. The back end was opened but not
    // started, so only the hardware encoder is released here.
    if (!source || !*source) {
        // The session did not publish: end quietly.
        close_hw();
        return;
    }
    video_ = std::move(*source);
    if (!start_capture()) return;
    frame_loop();
    finish();
}

// The report channel is one-shot, so after this call no later report can reach the session.
void CaptureRun::start_failure(const std::string& reason) {
    share_log("ошибка запуска: " + reason);
    in_.report_tx.send(StartFailed{reason});
}

bool CaptureRun::start() {
    const auto id = parse_source_id(in_.args.source);
    if (!id) {
        start_failure(source_not_found);
        return false;
    }

    // The back end: the main one unless the legacy ones are asked for or the main one cannot run
    // on this desktop.
    bool legacy = env_is_set("QUORL_SHARE_LEGACY");
    if (!legacy) {
        // A missing factory counts like a factory that failed, so the legacy back ends are used.
        auto made = env_.backends.main ? env_.backends.main() : Result<std::unique_ptr<desktop::CaptureBackend>>(fail(""));
        if (made) backend_ = std::move(made).value();
        else legacy = true;
    }
    if (!legacy) {
        method_ = "Windows Graphics Capture";
        // Only the kind "w" picks a window here; any other parsed kind is opened as a monitor.
        source_ = {id->kind == "w" ? desktop::CaptureSource::Kind::window : desktop::CaptureSource::Kind::monitor,
                   id->handle};
        auto size = backend_->open(source_);
        if (!size) {
            start_failure(item_not_found);
            return false;
        }
        // The size comes from open, before any frame arrives, and fixes the stream size below.
        source_size_ = at_least_two(*size);
    } else {
        // In this branch it is the reverse: only "m" is a monitor and any other kind is a window.
        const bool monitor = id->kind == "m";
        const auto& maker = monitor ? env_.backends.legacy_monitor : env_.backends.legacy_window;
        auto made = maker ? maker() : Result<std::unique_ptr<desktop::CaptureBackend>>(fail(legacy_missing));
        if (!made) {
            start_failure(made.error());
            return false;
        }
        backend_ = std::move(made).value();
        method_ = std::string(monitor ? legacy::duplication_method : legacy::print_window_method);
        source_ = {monitor ? desktop::CaptureSource::Kind::monitor : desktop::CaptureSource::Kind::window, id->handle};
        auto size = backend_->open(source_);
        if (!size) {
            // A monitor reports the back end's own error text, while a window always reports that
            // it was not found.
            start_failure(monitor ? size.error() : item_not_found);
            return false;
        }
        // Monitor sides are rounded down to even numbers, for example 1367 × 769 becomes 1366 ×
        // 768. Window sizes are kept as they are.
        source_size_ = monitor ? desktop::Size{size->width & ~1u, size->height & ~1u} : *size;
    }

    // The encoding path.
    bounds_ = bitrate_bounds(in_.args.kbps);
    std::optional<std::string> hw_error;
    // Any encoder value other than "cpu" tries the hardware path, with the stream fitted to the
    // requested size at the full frame rate.
    if (in_.args.encoder != "cpu") {
        stream_ = gpu::fit_size(source_size_.width, source_size_.height, in_.args.width, in_.args.height);
        stream_fps_ = in_.fps;
        auto opened = env_.open_hw_encoder
                          ? env_.open_hw_encoder(stream_.width, stream_.height, stream_fps_, bounds_.kbps)
                          : Result<hwenc::HwEncoder>(fail("на видеокарте нет аппаратного кодировщика H.264"));
        if (opened) {
            auto pool = hwenc::make_nv12_pool(stream_.width, stream_.height);
            if (pool) {
                hw_.emplace();
                hw_->encoder = std::move(opened).value();
                hw_->pool = std::move(pool).value();
            } else {
                // The encoder opened, but without its frame pool it cannot run, so it is closed.
                // Its error becomes the reason the software path is used.
                hwenc::close_hw_encoder(*opened);
                hw_error = pool.error();
            }
        } else {
            hw_error = opened.error();
        }
    }
    // The software path recomputes the stream within 1280 × 720 and at most 30 fps, even after a
    // failed hardware attempt. For example, 60 fps becomes 30.
    if (!hw_) {
        stream_ = gpu::fit_size(source_size_.width, source_size_.height, std::min(in_.args.width, 1280u),
                                std::min(in_.args.height, 720u));
        stream_fps_ = std::min(in_.fps, 30u);
    }

    // When "cpu" was asked for, there is no hardware error, and a fixed word takes the place of
    // the reason.
    const std::string label = hw_ ? hw_->encoder.name : "процессор (" + hw_error.value_or("выбран") + ")";
    share_log("захват: " + method_ + ", источник " + std::to_string(source_size_.width) + "×" +
              std::to_string(source_size_.height) + " → поток " + std::to_string(stream_.width) + "×" +
              std::to_string(stream_.height) + "@" + std::to_string(stream_fps_) + ", до " +
              std::to_string(in_.args.kbps) + " кбит/с, кодировщик: " + label);

    StartReady ready;
    if (hw_) ready.hw_encoder = hw_->encoder.name;
    ready.hw_error = hw_error;
    ready.width = stream_.width;
    ready.height = stream_.height;
    ready.fps = stream_fps_;
    // Once Ready is sent, later failures reach the pages only through the screen_ended event.
    in_.report_tx.send(std::move(ready));
    return true;
}

bool CaptureRun::start_capture() {
    slot_ = std::make_shared<desktop::FrameSlot>();
    desktop::CaptureTarget target;
    target.slot = slot_;
    target.clock = env_.clock;
    target.fps = stream_fps_;
    // The callback captures the shared stop and ended flags by value, so they stay alive for as
    // long as the back end keeps the callback.
    target.item_closed = [stop = in_.stop, ended = ended_, app = in_.app] {
        stop->store(true);
        emit_screen_ended(*app, *ended);
    };
    // A failed start tells the pages the share ended, because the session has already been told it
    // started.
    if (auto started = backend_->start(std::move(target)); !started) {
        share_log("захват не запустился: " + started.error());
        emit_screen_ended(*in_.app, *ended_);
        backend_->stop();
        close_hw();
        return false;
    }
    return true;
}

// Calling it twice is harmless: after the first call hw_ is empty.
void CaptureRun::close_hw() {
    if (!hw_) return;
    hwenc::close_hw_encoder(hw_->encoder);
    hw_.reset();
}

void CaptureRun::finish() {
    // ended_ is true only if screen_ended was sent, which happens when the source closed, the room
    // went away or the failure limit was passed. Otherwise the loop left because of the stop flag.
    share_log_str(ended_->load() ? "трансляция закончилась (источник закрыт или ошибки)" : "трансляция остановлена");
    backend_->stop();
    close_hw();
}

}  // namespace capture
}  // namespace quorl::share

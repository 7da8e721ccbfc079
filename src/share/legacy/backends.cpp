/*
 * Puts the monitor and window polling back ends behind desktop::CaptureBackend. Each back end's
 * open() makes its own display connection through its LegacyEnv, checks that the source exists and
 * keeps the connection; start() moves that connection into a context and hands it, through the
 * shared ThreadedBackend::run, to a capture loop on a named thread. Stopping sets that thread's
 * stop signal and joins it, also on destruction. The makers hold a copy of an env and build a
 * fresh back end on each call.
 */
#include "share/legacy/backends.h"

#include <thread>

#include "share/legacy/window_thread.h"
#include "platform/threads/thread_name.h"
#include "share/log/share_log.h"

namespace quorl::legacy {
namespace {

constexpr const char* kNoMonitor = "экран: 0x00000000";  // the lookup's failure without a code
constexpr const char* kNoWindow = "Источник не найден (окно закрыто?)";

// The start and stop of a back end's thread, shared by both back ends.
class ThreadedBackend : public desktop::CaptureBackend {
public:
    ~ThreadedBackend() override { stop(); }

    // Does nothing when nothing was started, since there is then no signal and no joinable thread,
    // so the destructor may call it at any time.
    void stop() override {
        if (stop_) stop_->set();
        if (thread_.joinable()) thread_.join();
    }

protected:
    // Runs `body` with `ctx` on a thread of its own, `ctx` completed with the share's slot, clock,
    // rate, log and the thread's stop flag.
    template <class Context>
    Status run(std::string_view name, Context ctx, const desktop::CaptureTarget& target, const LogLine& log,
               void (*body)(Context)) {
        // A stopped back end has joined its thread, so run can start again with a fresh stop
        // signal.
        if (thread_.joinable()) return fail("the capture is already running");
        stop_ = std::make_shared<StopSignal>();
        ctx.legacy_stop = stop_;
        ctx.slot = target.slot;
        // Without a clock in the target, the system capture clock is used.
        ctx.clock = target.clock ? target.clock : desktop::system_capture_clock();
        ctx.fps = target.fps;
        ctx.log = log;
        // The lambda owns the completed context and passes it to body by move, so the thread
        // shares only the stop signal with this object.
        thread_ = std::thread([ctx = std::move(ctx), body]() mutable { body(std::move(ctx)); });
        threads::set_thread_name(thread_, name);
        return {};
    }

private:
    std::shared_ptr<StopSignal> stop_;
    std::thread thread_;
};

// The display and the share log for whatever `env` leaves unset.
LegacyEnv completed(LegacyEnv env) {
    LegacyEnv d = default_legacy_env();
    // Each member is replaced only when empty, so a test may set just one and keep the display or
    // the log for the rest.
    if (!env.open_screen_poller) env.open_screen_poller = std::move(d.open_screen_poller);
    if (!env.open_window_printer) env.open_window_printer = std::move(d.open_window_printer);
    if (!env.log) env.log = std::move(d.log);
    return env;
}

class MonitorBackend final : public ThreadedBackend {
public:
    explicit MonitorBackend(LegacyEnv env) : env_(completed(std::move(env))) {}


    Result<desktop::Size> open(const desktop::CaptureSource& source) override {
        auto poller = env_.open_screen_poller();
        // Three failures: no display connection and a failed lookup, both prefixed to the
        // display's error, and a lookup that finds no monitor with this handle.
        if (!poller) return fail("экран: " + poller.error());
        auto area = (*poller)->monitor_area(source.handle);
        if (!area) return fail("экран: " + area.error());
        if (!area->has_value()) return fail(kNoMonitor);
        // The connection is kept only on success, for start() to take.
        poller_ = std::move(poller).value();
        monitor_ = source.handle;
        return desktop::slot_size((*area)->width, (*area)->height);
    }

    Status start(desktop::CaptureTarget target) override {
        if (!poller_) return fail("no monitor is open");
        DuplicationContext ctx;
        // Moving the poller out empties poller_, so a second start() without a new open() fails
        // with "no monitor is open".
        ctx.poller = std::move(poller_);
        ctx.monitor = monitor_;
        // A target without item_closed gets a no-op, so the thread can call monitor_gone without
        // checking.
        ctx.monitor_gone = target.item_closed ? target.item_closed : [] {};
        return run("quorl-duplicate", std::move(ctx), target, env_.log, &duplication_capture_thread);
    }

private:
    LegacyEnv env_;
    std::unique_ptr<desktop::ScreenPoller> poller_;
    desktop::Handle monitor_ = 0;
};

class WindowBackend final : public ThreadedBackend {
public:
    explicit WindowBackend(LegacyEnv env) : env_(completed(std::move(env))) {}


    Result<desktop::Size> open(const desktop::CaptureSource& source) override {
        auto printer = env_.open_window_printer();
        // Unlike the monitor, a failed display connection passes on its own error unprefixed,
        // while any failure of client_size becomes kNoWindow.
        if (!printer) return std::move(printer).take_error();
        auto client = (*printer)->client_size(source.handle);
        if (!client) return fail(kNoWindow);
        printer_ = std::move(printer).value();
        window_ = source.handle;
        return desktop::slot_size(client->width, client->height);
    }

    Status start(desktop::CaptureTarget target) override {
        if (!printer_) return fail("no window is open");
        WindowCaptureContext ctx;
        ctx.printer = std::move(printer_);
        ctx.window = window_;
        ctx.window_gone = target.item_closed ? target.item_closed : [] {};
        return run("quorl-printwin", std::move(ctx), target, env_.log, &window_capture_thread);
    }

private:
    LegacyEnv env_;
    std::unique_ptr<desktop::WindowPrinter> printer_;
    desktop::Handle window_ = 0;
};

}  // namespace

LegacyEnv default_legacy_env() {
    LegacyEnv env;
    env.open_screen_poller = desktop::open_screen_poller;
    env.open_window_printer = [] { return desktop::open_window_printer(); };
    // Log lines go to the share log.
    env.log = [](std::string line) { share::share_log(std::move(line)); };
    return env;
}

std::unique_ptr<desktop::CaptureBackend> make_monitor_backend(LegacyEnv env) {
    return std::make_unique<MonitorBackend>(std::move(env));
}

std::unique_ptr<desktop::CaptureBackend> make_window_backend(LegacyEnv env) {
    return std::make_unique<WindowBackend>(std::move(env));
}

desktop::CaptureBackendMaker legacy_monitor_maker(LegacyEnv env) {
    // The env is copied into the maker and copied again into each new back end, so every back end
    // opens its own connection.
    return [env = std::move(env)]() -> Result<std::unique_ptr<desktop::CaptureBackend>> {
        return make_monitor_backend(env);
    };
}

desktop::CaptureBackendMaker legacy_window_maker(LegacyEnv env) {
    return [env = std::move(env)]() -> Result<std::unique_ptr<desktop::CaptureBackend>> {
        return make_window_backend(env);
    };
}

desktop::CaptureBackends with_legacy_backends(desktop::CaptureBackends backends) {
    // Both makers get the default env, the display and the share log; the other members of
    // `backends` are returned as given.
    backends.legacy_monitor = legacy_monitor_maker();
    backends.legacy_window = legacy_window_maker();
    return backends;
}

}  // namespace quorl::legacy

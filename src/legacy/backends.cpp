/*
 * Builds the legacy capture back ends, one for a monitor and one for a window. Each back end opens
 * its display helper in open(), which also returns the slot size. start() then moves that helper,
 * together with the target's slot, clock, frame rate and close callback, into a context, and runs
 * the capture thread function on a named thread through ThreadedBackend. ThreadedBackend owns the
 * thread and its stop signal, and stop() or destruction sets the signal and joins. Any LegacyEnv
 * field left empty is taken from default_legacy_env, and each maker hands out fresh back ends
 * built from its own copy of the env.
 */
#include "legacy/backends.h"

#include <thread>

#include "legacy/window_thread.h"
#include "platform/threads/thread_name.h"
#include "share_log/share_log.h"

namespace quorl::legacy {
namespace {

constexpr const char* kNoMonitor = "экран: 0x00000000";  // the lookup's failure without a code
constexpr const char* kNoWindow = "Источник не найден (окно закрыто?)";

// The start and stop of a back end's thread, shared by both back ends.
class ThreadedBackend : public desktop::CaptureBackend {
public:
    // Joins before the std::thread member is destroyed, because destroying a joinable std::thread
    // ends the process.
    ~ThreadedBackend() override { stop(); }

    // Calling it twice, or before any start, does nothing more: the signal is only set once it
    // exists, and join only runs on a joinable thread.
    void stop() override {
        if (stop_) stop_->set();
        if (thread_.joinable()) thread_.join();
    }

protected:
    // Runs `body` with the thread's stop flag on a thread of its own.
    template <class Body>
    Status run(std::string_view name, Body body) {
        // Only one thread per back end at a time; after stop() has joined, run may start another
        // with a fresh signal.
        if (thread_.joinable()) return fail("the capture is already running");
        stop_ = std::make_shared<StopSignal>();
        // The thread holds its own shared copy of the signal, so the signal outlives a later run
        // replacing stop_.
        thread_ = std::thread([body = std::move(body), stop = stop_]() mutable { body(std::move(stop)); });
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
    // Only empty functions are replaced, so a test can set one field and keep the real display and
    // log for the rest.
    if (!env.open_screen_poller) env.open_screen_poller = std::move(d.open_screen_poller);
    if (!env.open_window_printer) env.open_window_printer = std::move(d.open_window_printer);
    if (!env.log) env.log = std::move(d.log);
    return env;
}

std::shared_ptr<desktop::CaptureClock> clock_of(const desktop::CaptureTarget& t) {
    // A target without its own clock gets the system capture clock.
    return t.clock ? t.clock : desktop::system_capture_clock();
}

class MonitorBackend final : public ThreadedBackend {
public:
    explicit MonitorBackend(LegacyEnv env) : env_(completed(std::move(env))) {}


    Result<desktop::Size> open(const desktop::CaptureSource& source) override {
        auto poller = env_.open_screen_poller();
        // Failures keep their text behind the same prefix that the constants above carry.
        if (!poller) return fail("экран: " + poller.error());
        auto area = (*poller)->monitor_area(source.handle);
        if (!area) return fail("экран: " + area.error());
        // The lookup itself worked but found no monitor with this handle.
        if (!area->has_value()) return fail(kNoMonitor);
        // The poller and handle are kept only once the monitor was found, for start to take over.
        poller_ = std::move(poller).value();
        monitor_ = source.handle;
        return desktop::slot_size((*area)->width, (*area)->height);
    }

    Status start(desktop::CaptureTarget target) override {
        if (!poller_) return fail("no monitor is open");
        DuplicationContext ctx;
        // The poller moves into the thread, so each start needs its own open first; a second start
        // without one fails with no monitor open.
        ctx.poller = std::move(poller_);
        ctx.monitor = monitor_;
        ctx.slot = target.slot;
        ctx.clock = clock_of(target);
        ctx.fps = target.fps;
        // An empty close callback becomes a no-op, so the thread can call it without checking.
        ctx.monitor_gone = target.item_closed ? target.item_closed : [] {};
        ctx.log = env_.log;
        return run("quorl-duplicate", [ctx = std::move(ctx)](std::shared_ptr<StopSignal> stop) mutable {
            // The stop signal only exists once run has made it, so it joins the context here, on
            // the new thread.
            ctx.legacy_stop = std::move(stop);
            duplication_capture_thread(std::move(ctx));
        });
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
        // The printer's own error is passed on without the prefix the monitor back end adds.
        if (!printer) return std::move(printer).take_error();
        auto client = (*printer)->client_size(source.handle);
        // Any failure to read the client size is reported as a closed window; its own text is
        // dropped.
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
        ctx.slot = target.slot;
        ctx.clock = clock_of(target);
        ctx.fps = target.fps;
        ctx.window_gone = target.item_closed ? target.item_closed : [] {};
        ctx.log = env_.log;
        return run("quorl-printwin", [ctx = std::move(ctx)](std::shared_ptr<StopSignal> stop) mutable {
            ctx.legacy_stop = std::move(stop);
            window_capture_thread(std::move(ctx));
        });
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
    // Every line goes to the share log.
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
    // Both legacy makers are set with the default environment, replacing whatever the given set
    // held for them.
    backends.legacy_monitor = legacy_monitor_maker();
    backends.legacy_window = legacy_window_maker();
    return backends;
}

}  // namespace quorl::legacy

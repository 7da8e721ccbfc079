/*
 * Builds and runs the Qt desktop shell. Builder collects options; build() enforces a single
 * instance, prepares the environment and the QApplication, and wires up the instance guard,
 * autostart, tray-host watching and notifications. Application keeps windows and trays in Impl,
 * guarded by windows_mu and tray_mu, routes page calls through admit_call to core commands or the
 * program's handler, and answers them through PendingReply on the main thread. Other threads reach
 * the main loop through post_to_main; on_main runs at once when already there. run() comes after
 * build(): it installs signal handling, queues the setup step, runs the loop, then tears down the
 * UI.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libnotify/notify.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <QApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QMetaObject>

#include <cstdio>
#include <cstdlib>

#include "core/json_text.h"
#include "platform/launch/own_environment.h"
#include "platform/paths/paths.h"
#include "platform/pin_relay/pin_relay.h"
#include "platform/shell/foreground.h"
#include "platform/shell/internal.h"
#include "platform/shell/page_channel.h"
#include "platform/shell/sni_host_watch.h"
#include "platform/shell/tray.h"
#include "platform/shell/web_window.h"
#include "platform/shell/xembed_tray_watch.h"

namespace quorl::shell {
namespace {

using quorl::json;

// Set in build(); until then it holds a default id that matches no running thread.
std::thread::id g_main_thread;

// Failure texts reach the page as a JSON string, so quotes and control characters in them are
// escaped.
std::string failure_text(const std::string& text) {
    return to_compact_json(text);
}

}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

void post_to_main(std::function<void()> fn) {
    // After the loop has ended (the application object is gone) there is nothing left to run it.
    if (QCoreApplication* loop = QCoreApplication::instance()) QMetaObject::invokeMethod(loop, std::move(fn), Qt::QueuedConnection);
}

namespace {
// Runs `fn` now on the main thread, or later on it from another thread.
template <class F>
void on_main(F fn) {
    // On the main thread fn runs before on_main returns; elsewhere it is queued, so it must own
    // whatever it uses.
    if (on_main_thread()) fn();
    else post_to_main(std::move(fn));
}

// A pixbuf (new reference) from PNG bytes, for notifications; null when they cannot be decoded.
GdkPixbuf* pixbuf_from_png(const std::string& png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* pb = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        // The pixbuf belongs to the loader, so a reference is taken before the loader is released.
        pb = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pb) g_object_ref(pb);
    } else {
        // Closed even after a failed write, before the loader is released.
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pb;
}

// Answers on the main thread, where the page's request lives.
void send_answer(const AnswerSink& sink, bool ok, std::string text) {
    on_main([sink, ok, text = std::move(text)]() mutable { sink(ok, std::move(text)); });
}
}  // namespace

Result<std::string> answer_text(const json& value) {
    try {
        // dump can throw json::exception (for example on invalid UTF-8); it becomes a failure.
        return value.dump();
    } catch (const json::exception& e) {
        return fail(e.what());
    }
}

PendingReply::~PendingReply() {
    // A reply dropped without an answer still gives its sink one failure call.
    if (!used_.exchange(true)) send_answer(sink_, false, failure_text("the command ended without an answer"));
}

void PendingReply::answer(Result<json> result) {
    // The exchange lets the first answer win, across threads too; any later one is logged and
    // dropped.
    if (used_.exchange(true)) {
        std::fprintf(stderr, "quorl: a command was answered twice (resolver consumed)\n");
        return;
    }
    // Serializable success is answered as ok; success that cannot be serialized and errors are
    // answered as failures.
    if (result.ok()) {
        auto text = answer_text(result.value());
        if (text) send_answer(sink_, true, std::move(text).value());
        else send_answer(sink_, false, failure_text(text.error()));
    } else {
        send_answer(sink_, false, failure_text(result.error()));
    }
}

Reply make_reply(std::shared_ptr<PendingReply> pending) {
    // Every copy of the Reply shares the PendingReply; when the last copy goes, its destructor
    // answers if nothing did.
    return [p = std::move(pending)](Result<json> r) { p->answer(std::move(r)); };
}

// --- Builder --------------------------------------------------------------------------------

Builder& Builder::single_instance(std::function<void(Application&, std::vector<std::string>, std::string)> cb) {
    // Each setter stores its option and returns the builder for chaining; this one also turns on
    // the instance guard.
    want_single_instance_ = true;
    on_second_ = std::move(cb);
    return *this;
}
Builder& Builder::autostart(std::vector<std::string> launch_args) {
    autostart_args_ = std::move(launch_args);
    return *this;
}
Builder& Builder::notifications() {
    notifications_ = true;
    return *this;
}
Builder& Builder::command_handler(CommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
}
Builder& Builder::setup(std::function<Status(Application&)> step) {
    setup_ = std::move(step);
    return *this;
}
Builder& Builder::window_event_handler(std::function<void(Application&, const std::string&, WindowEvent&)> handler) {
    window_events_ = std::move(handler);
    return *this;
}

Result<std::unique_ptr<Application>> Builder::build(AppContext context, int& argc, char**& argv) {
    std::unique_ptr<InstanceGuard> guard;
    if (want_single_instance_) {
        SecondStart self;
        // This start's own arguments and working directory, handed to a running instance if there
        // is one.
        for (int i = 0; i < argc; ++i) self.args.emplace_back(argv[i]);
        if (char* cwd = getcwd(nullptr, 0)) {
            self.cwd = cwd;
            std::free(cwd);
        }
        // Three outcomes: the guard cannot be taken (start anyway), another instance took the
        // start (exit), or this process holds the guard.
        auto outcome = acquire_instance(context.identifier, self);
        if (!outcome) {
            // Better a second window than no program at all.
            std::fprintf(stderr, "quorl: single-instance guard unavailable: %s\n", outcome.error().c_str());
        } else if (std::holds_alternative<Forwarded>(*outcome)) {
            // Output is flushed because std::exit skips local destructors; this process ends with
            // 0 without building anything.
            std::fflush(nullptr);
            std::exit(0);
        } else {
            guard = std::move(std::get<std::unique_ptr<InstanceGuard>>(*outcome));
        }
    }

    // The thread that builds is taken as the main thread for every later on_main_thread check.
    g_main_thread = std::this_thread::get_id();
    // Chromium cannot sandbox its web content for root; for any other user it does. (Only our
    // engine goes without: the programs we start are given the environment we were.)
    if (geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) {
        launch::set_own_variable("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fprintf(stderr, "quorl: running as root: web content runs without the engine's sandbox\n");
    }
    register_schemes();
    // Set before the QApplication is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The X display only: the window and its tray icon live on X11. The programs we start choose
    // their own display platform.
    if (!std::getenv("QT_QPA_PLATFORM")) launch::set_own_variable("QT_QPA_PLATFORM", "xcb");
    // Fails before any Qt object exists.
    if (!std::getenv("DISPLAY")) return fail("cannot open the X display");
    QCoreApplication::setApplicationName(QString::fromStdString(context.name));
    // The engine's start-up report is for its developers, not for the program's log.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    // QApplication keeps references to argc and argv, so the caller's storage must outlive it.
    auto qt = std::make_unique<QApplication>(argc, argv);
    // The window hides to the tray; the program ends when its last window has closed for good.
    qt->setQuitOnLastWindowClosed(false);

    // The builder is moved into the application and left empty.
    std::unique_ptr<Application> app(new Application(std::move(context), std::move(*this)));
    // Local grants come first; on failure the application and the new QApplication are destroyed
    // again.
    Status local = app->add_capability(app->context_.local_grants);
    if (!local) return std::move(local).take_error();

    auto& impl = app->impl();
    impl.qt = std::move(qt);
    impl.guard = std::move(guard);
    if (impl.guard) {
        Application* a = app.get();
        // The callback keeps a raw pointer; the destructor resets the guard before the application
        // goes.
        impl.guard->serve([a](SecondStart s) {
            if (a->config_.on_second_) a->config_.on_second_(*a, std::move(s.args), std::move(s.cwd));
        });
    }
    // Without autostart options autostart_enabled and set_autostart fail.
    if (app->config_.autostart_args_)
        impl.autostart.emplace(app->context_.identifier, app->context_.name, *app->config_.autostart_args_);
    impl.follow_tray_hosts();
    // notify fails when this initialisation failed or was not asked for.
    if (app->config_.notifications_) impl.notifications = notify_init(app->context_.name.c_str());
    // Decoded once; a PNG that fails to decode leaves notifications without an image.
    if (app->context_.default_icon) impl.default_icon = pixbuf_from_png(*app->context_.default_icon);
    return app;
}

// --- Application ------------------------------------------------------------------------------

Application::Application(AppContext context, Builder config)
    : context_(std::move(context)),
      config_(std::move(config)),
      authority_(context_.manifests),
      impl_(std::make_unique<Impl>(*this)) {}

// Runs from both run() and the destructor; a second pass finds only empty members. The
// QApplication goes last.
void Application::Impl::close_ui() {
    foreground.reset();
    tray_fallback.reset();
    {
        std::lock_guard lock(tray_mu);
        trays.clear();
    }
    std::map<std::string, std::unique_ptr<WebWindow>> gone;
    {
        std::lock_guard lock(windows_mu);
        // Windows are taken out under the lock and destroyed after it is released.
        gone.swap(windows);
    }
    gone.clear();
    relay.reset();
    termination.reset();
    // The web engine writes what its profiles keep (cookies, storage) as it ends with the
    // application object; the process may end without destructors right after the loop.
    qt.reset();
}

Application::~Application() {
    auto& impl = *impl_;
    impl.close_ui();
    impl.guard.reset();
    // The icon and notification library are released only when they were acquired.
    if (impl.default_icon) g_object_unref(impl.default_icon);
    if (impl.notifications) notify_uninit();
}

Application::Impl::Impl(Application& a) : app(a) {}
Application::Impl::~Impl() = default;

namespace {

// The write end of the pipe that turns a termination signal into an event of the main loop.
int g_signal_pipe = -1;

// Uses only async-signal-safe calls; the pipe is non-blocking, so a full pipe drops the byte
// instead of blocking the handler.
void on_termination_signal(int sig) {
    // Once is enough: a second signal ends the program the default way.
    ::signal(sig, SIG_DFL);
    const char byte = 1;
    if (g_signal_pipe >= 0) [[maybe_unused]] auto n = ::write(g_signal_pipe, &byte, 1);
}

}  // namespace

void Application::Impl::quit_on_termination_signals() {
    int fds[2];
    // Without the pipe the signals keep their default behaviour.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_signal_pipe = fds[1];
    termination = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
    QObject::connect(termination.get(), &QSocketNotifier::activated, termination.get(), [this] { quit(0); });
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    // Terminate, interrupt and hang-up all end the loop through quit(0).
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

int Application::run() {
    // Set before the setup step is queued, so a quit from setup ends the loop.
    impl_->loop_running = true;
    // Ended by the session (logout, shutdown) or a terminal: the loop ends and the web engine
    // writes what it keeps (cookies, storage) before the process goes.
    impl_->quit_on_termination_signals();
    // Queued, so setup runs once the loop has started; a failed setup ends it with code 1.
    post_to_main([this] {
        if (!config_.setup_) return;
        Status s = config_.setup_(*this);
        if (!s) {
            std::fprintf(stderr, "quorl: %s\n", s.error().c_str());
            impl_->quit(1);
        }
    });
    QApplication::exec();
    // Cleared so that a later quit only records its code.
    impl_->loop_running = false;
    impl_->close_ui();
    return impl_->exit_code;
}

void Application::Impl::quit(int code) {
    exit_code = code;
    // QCoreApplication::exit is called once per run; later calls only overwrite exit_code.
    if (loop_running) {
        loop_running = false;
        QCoreApplication::exit(code);
    }
}

WebWindow* Application::Impl::window(const std::string& label) {
    auto it = windows.find(label);
    // A destroyed window still in the map counts as absent; no lock is taken here.
    if (it == windows.end() || it->second->destroyed()) return nullptr;
    return it->second.get();
}

namespace {

// The main window as the tray fallback moves it.
class MainTrayWindow final : public TrayWindow {
public:
    explicit MainTrayWindow(WebWindow& window) : window_(window) {}
    // Hidden means not visible; minimized counts as visible.
    bool is_hidden() const override { return !window_.is_visible(); }
    void hide() override { window_.hide(); }
    void show_minimized() override { window_.minimize(); }

private:
    WebWindow& window_;
};

}  // namespace

void Application::Impl::follow_tray_hosts() {
    tray_fallback = std::make_unique<TrayFallback>();
    // Either kind of tray host coming or going re-settles the main window.
    tray_fallback->add_source(watch_xembed_tray([this] { settle_main_window(); }));
    tray_fallback->add_source(watch_status_notifier_host([this] { settle_main_window(); }));
}

void Application::Impl::send_main_window_to_tray() {
    WebWindow* w = window(kMainLabel);
    if (!w) return;
    MainTrayWindow main(*w);
    // Without a fallback the window is simply hidden.
    if (tray_fallback) tray_fallback->send_to_tray(main);
    else main.hide();
}

void Application::Impl::settle_main_window() {
    WebWindow* w = window(kMainLabel);
    if (!w || !tray_fallback) return;
    MainTrayWindow main(*w);
    tray_fallback->settle(main);
}

void Application::Impl::window_event(WebWindow& w, WindowEvent& event) {
    if (app.config_.window_events_) app.config_.window_events_(app, w.label(), event);
}

void Application::Impl::window_destroyed(WebWindow& w) {
    WindowEvent ev{WindowEvent::Kind::destroyed};
    window_event(w, ev);
    std::unique_ptr<WebWindow> gone;
    {
        std::lock_guard lock(windows_mu);
        auto it = windows.find(w.label());
        // Only removed when the entry is this very window, so a newer window with the same label
        // stays.
        if (it != windows.end() && it->second.get() == &w) {
            gone = std::move(it->second);
            windows.erase(it);
        }
    }
    // Freed after the signal that reported it has returned.
    if (gone) post_to_main([p = gone.release()] { delete p; });
    // The application ends when its last window has closed.
    if (windows.empty()) quit(0);
}

void Application::Impl::handle_call(WebWindow& w, IncomingCall call, const CallPayload& payload,
                                    std::shared_ptr<PendingReply> pending) {
    // Wrapped first so every return path answers the page.
    Reply reply = make_reply(std::move(pending));
    auto args = admit_call(app.authority(), w.label(), call.name, call.doc_url, payload);
    if (!args) return reply(std::move(args).take_error());
    call.args = std::move(args).value();
    // Names containing '|' go to the core commands; others go to the program's handler.
    if (call.name.find('|') != std::string::npos) return run_core_command(app, w, call, reply);
    // Copied because call.name is moved into the ProgramCall below.
    std::string name = call.name;
    ProgramCall program{std::move(call.name), std::move(call.args), w.label()};
    // No handler, or a handler returning false, answers "not found".
    if (!app.config_.command_handler_ || !app.config_.command_handler_(app, std::move(program), reply))
        reply(fail("command " + name + " not found"));
}

Status Application::add_capability(const Capability& capability) { return authority_.add_capability(capability); }

Status Application::build_window(const WindowSpec& spec) {
    // Only a live window blocks the label; a destroyed entry is replaced.
    if (impl_->window(spec.label)) return fail("a window labelled " + spec.label + " already exists");
    auto w = WebWindow::create(*this, spec);
    if (!w) return std::move(w).take_error();
    {
        std::lock_guard lock(impl_->windows_mu);
        impl_->windows[spec.label] = std::move(w).value();
    }
    // A main window that starts hidden starts in the tray.
    if (spec.label == kMainLabel) impl_->settle_main_window();
    return {};
}

std::optional<std::uint64_t> Application::window_handle(const std::string& label) {
    WebWindow* w = impl_->window(label);
    // A handle of 0 counts as none.
    if (!w || w->native_handle() == 0) return std::nullopt;
    return w->native_handle();
}

bool Application::has_window(const std::string& label) { return impl_->window(label) != nullptr; }

Status Application::build_tray(TraySpec spec) {
    std::string id = spec.id;
    auto t = Tray::create(*this, std::move(spec));
    if (!t) return std::move(t).take_error();
    std::lock_guard lock(impl_->tray_mu);
    // A tray with the same id replaces the old one.
    impl_->trays[id] = std::move(t).value();
    return {};
}

bool Application::has_tray(const std::string& id) {
    std::lock_guard lock(impl_->tray_mu);
    return impl_->trays.count(id) > 0;
}

void Application::set_tray_tooltip_of(const std::string& id, const std::string& text) {
    std::lock_guard lock(impl_->tray_mu);
    auto it = impl_->trays.find(id);
    if (it != impl_->trays.end()) it->second->set_tooltip(text);
}

void Application::watch_foreground(std::function<void()> on_change) {
    impl_->foreground = std::make_unique<ForegroundWatch>(std::move(on_change));
}

std::optional<std::filesystem::path> Application::local_data_dir() const { return app_local_data_dir(); }

// --- AppHandle ----------------------------------------------------------------------------

void Application::emit(std::string_view event, const json& payload) {
    // Serialized once on the calling thread; delivered on the main thread to each live window.
    auto text = answer_text(payload);
    if (!text) return;  // a payload that cannot be written is not sent
    auto deliver = [this, event = std::string(event), t = std::move(text).value()] {
        for (auto& [label, w] : impl_->windows)
            if (!w->destroyed()) w->deliver(event, t);
    };
    on_main(std::move(deliver));
}

void Application::run_on_main(std::function<void()> fn) { post_to_main(std::move(fn)); }

void Application::show_main_window() {
    on_main([this] {
        if (WebWindow* w = impl_->window(kMainLabel)) {
            // Unminimized before it is shown and focused.
            w->unminimize();
            w->show();
            w->focus();
        }
    });
}

void Application::hide_main_window() {
    on_main([this] { impl_->send_main_window_to_tray(); });
}

void Application::navigate_main(const std::string& url) {
    on_main([this, url] {
        if (WebWindow* w = impl_->window(kMainLabel)) w->navigate(url);
    });
}

std::string Application::main_url() {
    // Readable from any thread under the lock; empty when there is no main window.
    std::lock_guard lock(impl_->windows_mu);
    auto it = impl_->windows.find(kMainLabel);
    return it == impl_->windows.end() ? std::string() : it->second->url();
}

std::uint64_t Application::main_window_handle() {
    std::lock_guard lock(impl_->windows_mu);
    auto it = impl_->windows.find(kMainLabel);
    return it == impl_->windows.end() ? 0 : it->second->native_handle();
}

std::uint64_t Application::foreground_window() { return shell::foreground_window(); }

void Application::request_attention() {
    on_main([this] {
        if (WebWindow* w = impl_->window(kMainLabel)) w->request_attention();
    });
}

void Application::set_theme(bool light) {
    on_main([this, light] {
        if (WebWindow* w = impl_->window(kMainLabel))
            w->set_background(light ? context_.light_background : context_.dark_background);
    });
}

void Application::set_tray_tooltip(const std::string& text) {
    on_main([this, text] {
        std::lock_guard lock(impl_->tray_mu);
        for (auto& [id, tray] : impl_->trays) tray->set_tooltip(text);
    });
}

Status Application::notify(const std::string& title, const std::string& body) {
    // Showing waits for the notification service's answer over D-Bus: it runs on the calling
    // thread, which the dispatcher keeps off the main loop. The notification object is released
    // on the main thread, where the service's signals about it are delivered.
    if (!impl_->notifications) return fail("system notifications are not available");
    NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    if (impl_->default_icon) notify_notification_set_image_from_pixbuf(n, static_cast<GdkPixbuf*>(impl_->default_icon));
    GError* err = nullptr;
    gboolean shown = notify_notification_show(n, &err);
    // Queued for release whether or not showing succeeded.
    on_main([n] { g_object_unref(n); });
    if (!shown) {
        // The message is copied before the error is freed.
        std::string text = err ? err->message : "the notification could not be shown";
        if (err) g_error_free(err);
        return fail(text);
    }
    return {};
}

Result<bool> Application::autostart_enabled() {
    if (!impl_->autostart) return fail("start with the session is not registered");
    return impl_->autostart->is_enabled();
}

Status Application::set_autostart(bool enabled) {
    if (!impl_->autostart) return fail("start with the session is not registered");
    // Fails when no autostart was registered; otherwise enables or disables it.
    return enabled ? impl_->autostart->enable() : impl_->autostart->disable();
}

void Application::exit(int code) {
    // Always queued for the main thread, where quit ends the loop.
    on_main([this, code] { impl_->quit(code); });
}

}  // namespace quorl::shell

#include "platform/shell/web_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "bridge_script.h"
#include "clipboard_script.h"
#include "core/text.h"
#include "platform/shell/downloads.h"
#include "platform/shell/full_screen.h"
#include "platform/shell/internal.h"
#include "platform/shell/page_channel.h"
#include "platform/shell/page_view.h"
#include "platform/shell/shell_page.h"
#include "platform/shell/x11_window.h"
#include "platform/launch/own_environment.h"
#include "platform/pin_relay/pin_relay.h"

namespace quorl::shell {
namespace fs = std::filesystem;
namespace {

// The width of the band along the window's edges where a press resizes the frameless window.
constexpr int kResizeBand = 5;

QColor color_of(Rgba c) { return QColor(c.r, c.g, c.b, c.a); }

QWebEngineScript script(const QString& name, const std::string& source, bool every_frame) {
    QWebEngineScript s;
    s.setName(name);
    s.setSourceCode(QString::fromStdString(source));
    s.setInjectionPoint(QWebEngineScript::DocumentCreation);
    s.setWorldId(QWebEngineScript::MainWorld);
    s.setRunsOnSubFrames(every_frame);
    return s;
}

// The window's own script for the top document runs when the document's root element exists (at
// document creation there is none yet) and before the page's own scripts.
std::string when_root_exists(const std::string& source) {
    return "(() => { const run = () => { " + source +
           " };\n"
           "if (document.documentElement) run(); else new MutationObserver((_, seen) => {"
           " if (document.documentElement) { seen.disconnect(); run(); } }).observe(document, {childList: true});"
           " })();";
}

// One line for each part of the user's text that the engine does not get, and why.
std::vector<std::string> left_out_lines(const EngineFlagText& flags) {
    std::vector<std::string> lines;
    if (flags.open_quote)
        lines.emplace_back("QTWEBENGINE_CHROMIUM_FLAGS is not given to the web engine: a quote in it is left open, "
                           "so the engine would read the program's own switches after it as part of one argument");
    if (!flags.after_end_of_switches.empty())
        lines.push_back("left out of QTWEBENGINE_CHROMIUM_FLAGS: " + join(flags.after_end_of_switches, " ") +
                        " (after a bare \"--\" the engine reads no switch, the program's own included)");
    if (!flags.proxy_switches.empty())
        lines.push_back("left out of QTWEBENGINE_CHROMIUM_FLAGS: " + join(flags.proxy_switches, " ") +
                        " (a #pin endpoint is configured: the window's https and wss connections go through the "
                        "program's relay, which holds the pinned endpoints to their keys)");
    return lines;
}

// The engine reads its switches from the environment when it starts, with the first profile.
// What it does not get of the user's text is said once.
void give_engine_switches(Application& app, const WebviewSwitches& switches, const pin_relay::PinRelay* relay) {
    std::vector<std::string> all = engine_switches(switches);
    if (relay) std::ranges::copy(relay_switches(relay->port(), relay->certificate_pin()), std::back_inserter(all));
    const EngineFlagText flags = engine_flag_text(launch::given_value("QTWEBENGINE_CHROMIUM_FLAGS").value_or(""), all);
    for (const auto& line : left_out_lines(flags))
        if (app.impl().engine_notes_said.insert(line).second) std::fprintf(stderr, "quorl: %s\n", line.c_str());
    launch::set_own_variable("QTWEBENGINE_CHROMIUM_FLAGS", flags.text);
}

// The relay for the pinned endpoints of `spec`, started once for the process; none when the
// window has no pinned endpoints.
Result<const pin_relay::PinRelay*> relay_for(Application& app, const WindowSpec& spec) {
    auto& relay = app.impl().relay;
    if (spec.pinned_authorities.empty()) return relay.get();
    if (!relay) {
        if (!spec.pinned_tls) return fail("the pinned endpoints have no TLS configuration");
        // Without the relay a pinned endpoint's pages would be held to whatever the machine trusts:
        // the window is not made at all, and the user is told why.
        auto started = pin_relay::PinRelay::start({spec.pinned_authorities, spec.pinned_tls, {}});
        if (!started) return fail("the window's relay for the pinned endpoints cannot start: " + started.error());
        relay = std::move(*started);
    }
    return relay.get();
}

}  // namespace

Status make_private_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return fail("cannot create the webview data folder " + dir.string() + ": " + ec.message());
    return {};
}

// The top-level widget: window events, and the frameless window's moves and resizes. Presses
// reach the engine's own child widget, so the frame watches them through an application filter.
class WindowFrame : public QWidget {
public:
    explicit WindowFrame(WebWindow& owner) : owner_(owner) { qApp->installEventFilter(this); }
    ~WindowFrame() override { qApp->removeEventFilter(this); }

    bool pressed() const { return pressed_; }
    QPoint pressed_at() const { return pressed_at_; }
    void drag_started() { pressed_ = false; }

protected:
    void closeEvent(QCloseEvent* event) override {
        bool keep_open = false;
        owner_.close_requested(keep_open);
        if (keep_open) event->ignore();
        else event->accept();
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::ActivationChange) owner_.focus_changed(isActiveWindow());
        QWidget::changeEvent(event);
    }
    bool event(QEvent* event) override {
        // Qt makes the native window again when the engine's view settles in it.
        if (event->type() == QEvent::WinIdChange) owner_.native_window_changed();
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        owner_.resized();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != this) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) pressed_ = false;
        const Qt::Edges edges = edges_at(mapFromGlobal(mouse->globalPosition().toPoint()));
        if (type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) show_edge_cursor(edges);
        if (type != QEvent::MouseButtonPress || mouse->button() != Qt::LeftButton) return false;
        pressed_ = true;
        pressed_at_ = mouse->globalPosition().toPoint();
        if (edges && windowHandle() && windowHandle()->startSystemResize(edges)) {
            pressed_ = false;
            return true;  // the window manager has the pointer now; the page sees no press
        }
        return false;
    }

private:
    Qt::Edges edges_at(QPoint p) const {
        Qt::Edges edges;
        if (!(windowFlags() & Qt::FramelessWindowHint) || isMaximized() || isFullScreen()) return edges;
        if (p.x() < kResizeBand) edges |= Qt::LeftEdge;
        if (p.x() >= width() - kResizeBand) edges |= Qt::RightEdge;
        if (p.y() < kResizeBand) edges |= Qt::TopEdge;
        if (p.y() >= height() - kResizeBand) edges |= Qt::BottomEdge;
        return edges;
    }

    void show_edge_cursor(Qt::Edges edges) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) shape = Qt::SizeFDiagCursor;
        else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) shape = Qt::SizeBDiagCursor;
        else if (edges & (Qt::LeftEdge | Qt::RightEdge)) shape = Qt::SizeHorCursor;
        else if (edges & (Qt::TopEdge | Qt::BottomEdge)) shape = Qt::SizeVerCursor;
        const bool on_edge = shape != Qt::ArrowCursor;
        if (on_edge && (!overriding_ || QApplication::overrideCursor()->shape() != shape)) {
            if (overriding_) QApplication::changeOverrideCursor(shape);
            else QApplication::setOverrideCursor(shape);
            overriding_ = true;
        } else if (!on_edge && overriding_) {
            QApplication::restoreOverrideCursor();
            overriding_ = false;
        }
    }

    WebWindow& owner_;
    bool pressed_ = false;
    QPoint pressed_at_;
    bool overriding_ = false;
};

WebWindow::WebWindow(Application& app, std::string label) : app_(app), label_(std::move(label)) {}

QWidget* WebWindow::widget() const { return frame_.data(); }

Result<std::unique_ptr<WebWindow>> WebWindow::create(Application& app, const WindowSpec& spec) {
    std::unique_ptr<WebWindow> w(new WebWindow(app, spec.label));
    w->decorated_ = spec.decorated;

    if (auto made = make_private_dir(spec.data_dir); !made) return std::move(made).take_error();
    if (auto made = make_private_dir(spec.data_dir / "cache"); !made) return std::move(made).take_error();
    const WebviewSwitches switches = parse_webview_switches(spec.browser_args);
    auto relay = relay_for(app, spec);
    if (!relay) return std::move(relay).take_error();
    give_engine_switches(app, switches, *relay);

    // Storage and cache in the window's data folder; cookies that the server meant to last are
    // kept there across starts.
    w->profile_ = std::make_unique<QWebEngineProfile>(QString::fromStdString(spec.label));
    w->profile_->setPersistentStoragePath(QString::fromStdString(spec.data_dir.string()));
    w->profile_->setCachePath(QString::fromStdString((spec.data_dir / "cache").string()));
    w->profile_->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    w->profile_->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    w->calls_ = std::make_unique<CallScheme>(*w);
    w->assets_ = std::make_unique<AssetScheme>(*w);
    w->profile_->installUrlSchemeHandler(kCallScheme, w->calls_.get());
    w->profile_->installUrlSchemeHandler(kLocalScheme, w->assets_.get());
    auto* scripts = w->profile_->scripts();
    scripts->insert(script("quorl-bridge", quorl_bridge_script, true));
    scripts->insert(script("quorl-clipboard", quorl_clipboard_script, true));
    if (!spec.init_script.empty()) scripts->insert(script("quorl-init", when_root_exists(spec.init_script), false));

    // The addresses the window keeps are matched whole against the endpoints' patterns; what a
    // document may ask for is judged by its origin, as its calls are.
    ServicePages service = [&app, label = spec.label](std::string_view url) {
        return app.authority().is_granted_remote(label, url);
    };
    ServiceOrigins service_origin = [&app, label = spec.label](std::string_view url) {
        return app.authority().is_granted_remote_origin(label, url);
    };
    w->downloads_ = std::make_unique<DownloadGuard>(w->profile_.get(), service_origin, spec.data_dir / "incoming");

    w->frame_ = new WindowFrame(*w);
    WindowFrame* frame = w->frame_.data();
    frame->setAttribute(Qt::WA_NativeWindow);
    frame->setWindowTitle(QString::fromStdString(spec.title));
    if (!spec.decorated) frame->setWindowFlag(Qt::FramelessWindowHint);
    frame->resize(static_cast<int>(spec.width), static_cast<int>(spec.height));
    frame->setMinimumSize(static_cast<int>(spec.min_width), static_cast<int>(spec.min_height));
    QIcon icon;
    for (const auto& png : app.context().window_icons) {
        QPixmap pixmap;
        if (pixmap.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<uint>(png.size()), "PNG"))
            icon.addPixmap(pixmap);
    }
    if (!icon.isNull()) frame->setWindowIcon(icon);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    w->view_ = new PageView(frame);
    layout->addWidget(w->view_);
    auto endpoint_host = [&app, label = spec.label](std::string_view host) {
        return app.authority().is_granted_remote_host(label, host);
    };
    w->page_ = new ShellPage(w->profile_.get(), w->view_, service, service_origin, endpoint_host, switches, spec.page,
                             app.context().name, *relay);
    w->view_->setPage(w->page_);
    new PageFullScreen(frame, w->page_);  // the frame owns it

    WebWindow* self = w.get();
    QObject::connect(w->page_, &QWebEnginePage::urlChanged, frame,
                     [self](const QUrl& url) { self->set_url(url.toString(QUrl::FullyEncoded).toStdString()); });

    // Until its first picture of a page the engine fills the view with the page's background
    // colour: the window's own, so that the window shows its colour rather than white. (Nothing is
    // laid over the view to hide it: a widget above the view is composed with it into every
    // picture of the window, and taking it away cost the first picture of the page a few hundred
    // milliseconds where the GL is software, without hiding anything the engine draws.)
    //
    // The first load starts before the window has its native window: it gives the view the
    // engine's drawing surface, and a native window made before that is made again (destroyed,
    // created and mapped anew) once the view has it, which holds back the first picture of a shown
    // window by the window manager's round trips.
    w->page_->setBackgroundColor(color_of(spec.background));
    w->page_->load_by_program(local_url(spec.page));

    // The window exists (it has its native handle) whether or not it is shown.
    w->xid_ = static_cast<std::uint64_t>(frame->winId());
    w->set_background(spec.background);
    if (spec.visible) frame->show();
    return w;
}

WebWindow::~WebWindow() {
    // The page goes before its profile, the profile before the scheme handlers.
    delete frame_.data();
}

void WebWindow::unminimize() {
    if (frame_) frame_->setWindowState(frame_->windowState() & ~Qt::WindowMinimized);
}

void WebWindow::show() {
    if (frame_) frame_->show();
}

void WebWindow::focus() {
    if (!frame_) return;
    frame_->raise();
    frame_->activateWindow();
}

void WebWindow::hide() {
    if (frame_) frame_->hide();
}

void WebWindow::navigate(const std::string& url) { page_->load_by_program(url); }

std::string WebWindow::url() const {
    std::lock_guard lock(url_mu_);
    return url_;
}

void WebWindow::set_url(const std::string& url) {
    std::lock_guard lock(url_mu_);
    url_ = url;
}

void WebWindow::set_background(Rgba color) {
    if (!frame_) return;
    QPalette palette = frame_->palette();
    palette.setColor(QPalette::Window, color_of(color));
    frame_->setPalette(palette);
    frame_->setAutoFillBackground(true);
    page_->setBackgroundColor(color_of(color));
    background_ = color;
    set_x_background(native_handle(), color);
}

void WebWindow::request_attention() {
    if (frame_ && !is_focused()) QApplication::alert(frame_.data());
}

bool WebWindow::is_minimized() const { return frame_ && frame_->isMinimized(); }
bool WebWindow::is_maximized() const { return frame_ && frame_->isMaximized(); }
bool WebWindow::is_focused() const { return frame_ && frame_->isActiveWindow(); }
bool WebWindow::is_visible() const { return frame_ && frame_->isVisible(); }
bool WebWindow::is_fullscreen() const { return frame_ && frame_->isFullScreen(); }

void WebWindow::minimize() {
    if (frame_) frame_->showMinimized();
}

void WebWindow::toggle_maximize() {
    // Full screen, the window keeps its place until the page leaves full screen.
    if (!frame_ || frame_->isFullScreen()) return;
    if (frame_->isMaximized()) frame_->showNormal();
    else frame_->showMaximized();
}

void WebWindow::close() {
    // Goes through the close request, which may keep the window open.
    if (frame_) frame_->close();
}

Status WebWindow::start_dragging() {
    if (!frame_ || !frame_->pressed()) return fail("no pointer button is held on the window");
    if (frame_->isFullScreen()) return fail("the window is full screen");
    frame_->drag_started();
    const qreal scale = frame_->devicePixelRatioF();
    const QPoint at = frame_->pressed_at();
    if (!begin_x_move(native_handle(), static_cast<int>(at.x() * scale), static_cast<int>(at.y() * scale)))
        return fail("the window manager cannot move the window");
    return {};
}

void WebWindow::deliver(const std::string& event, const std::string& payload_json) {
    if (!destroyed_) events_.deliver(event, payload_json);
}

void WebWindow::close_requested(bool& keep_open) {
    WindowEvent ev{WindowEvent::Kind::close_requested};
    app_.impl().window_event(*this, ev);
    keep_open = ev.prevent_close;
    if (keep_open || destroyed_) return;
    destroyed_ = true;
    xid_ = 0;
    // The object itself is freed later, after this event has returned.
    app_.impl().window_destroyed(*this);
}

void WebWindow::native_window_changed() {
    if (!frame_ || destroyed_) return;
    xid_ = static_cast<std::uint64_t>(frame_->internalWinId());
    set_x_background(xid_, background_);
}

void WebWindow::focus_changed(bool focused) {
    WindowEvent ev{WindowEvent::Kind::focus_changed, focused};
    app_.impl().window_event(*this, ev);
}

void WebWindow::resized() {
    if (!frame_) return;
    const qreal scale = frame_->devicePixelRatioF();
    const int width = static_cast<int>(frame_->width() * scale), height = static_cast<int>(frame_->height() * scale);
    if (width == last_width_ && height == last_height_) return;
    last_width_ = width;
    last_height_ = height;
    deliver("quorl://resize", json{{"width", width}, {"height", height}}.dump());
}

}  // namespace quorl::shell

#include "platform/shell/web_window.h"

#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/json_text.h"
#include "platform/browser/browser.h"
#include "platform/shell/internal.h"
#include "platform/shell/load_failure.h"
#include "platform/shell/server_certificate.h"
#include "platform/shell/tls_pin.h"

namespace quorl::shell {
namespace fs = std::filesystem;
namespace {

constexpr const char* kScheme = "quorl";
constexpr const char* kLocalHost = "localhost";

// The folder of the web-process extension: next to the executable ("webext"), or in the
// installed library folder.
std::string extension_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path beside = exe.parent_path() / "webext";
        if (fs::is_directory(beside, ec)) return beside.string();
        fs::path installed = exe.parent_path().parent_path() / "lib" / "quorl" / "webext";
        if (fs::is_directory(installed, ec)) return installed.string();
    }
    return "/usr/lib/quorl/webext";
}

// The webview's data and cache folders hold the web client's cookies and storage: they are made,
// or tightened when an older version left them open, to 0700 before WebKit writes into them, so
// what lies inside stays out of other users' reach whatever modes its files get.
Status make_private_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return fail("cannot create the webview data folder " + dir.string() + ": " + ec.message());
    return {};
}

std::string css_for(Rgba c) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "window { background-color: rgba(%u,%u,%u,%.4f); }", c.r, c.g, c.b, c.a / 255.0);
    return buf;
}

GdkRGBA gdk_rgba(Rgba c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

void finish_not_found(WebKitURISchemeRequest* req) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", webkit_uri_scheme_request_get_uri(req));
    webkit_uri_scheme_request_finish_error(req, err);
    g_error_free(err);
}

}  // namespace

GdkPixbuf* pixbuf_from_png(const std::string& png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* pb = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        pb = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pb) g_object_ref(pb);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pb;
}

std::string local_url(std::string_view page) {
    std::string p(page);
    if (!p.empty() && p.front() == '/') p.erase(0, 1);
    return std::string(kScheme) + "://" + kLocalHost + "/" + p;
}

PageOrigin origin_of_document(std::string_view url) {
    PageOrigin o;
    o.url = std::string(url);
    std::string local_prefix = std::string(kScheme) + "://" + kLocalHost;
    if (url.substr(0, local_prefix.size()) == local_prefix &&
        (url.size() == local_prefix.size() || url[local_prefix.size()] == '/')) {
        o.kind = PageOrigin::Kind::local;
    } else if (url.substr(0, 8) == "https://" || url.substr(0, 7) == "http://") {
        o.kind = PageOrigin::Kind::remote;
    }
    return o;
}

Result<std::unique_ptr<WebWindow>> WebWindow::create(Application& app, const WindowSpec& spec) {
    std::unique_ptr<WebWindow> w(new WebWindow(app, spec.label));
    w->switches_ = parse_webview_switches(spec.browser_args);
    w->decorated_ = spec.decorated;
    w->start_page_ = spec.page;

    if (auto made = make_private_dir(spec.data_dir); !made) return std::move(made).take_error();
    if (auto made = make_private_dir(spec.data_dir / "cache"); !made) return std::move(made).take_error();

    if (w->switches_.inspector_port) {
        // WebKit starts its inspector server with the first web context and reads the address
        // from the environment then.
        std::string addr = "127.0.0.1:" + std::to_string(*w->switches_.inspector_port);
        setenv("WEBKIT_INSPECTOR_HTTP_SERVER", addr.c_str(), 1);
    }

    fs::path data = spec.data_dir;
    auto* dm = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                               (data / "cache").c_str(), nullptr);
    // Certificate failures are not loaded through; pinned servers are let in by on_tls_error.
    webkit_website_data_manager_set_tls_errors_policy(dm, WEBKIT_TLS_ERRORS_POLICY_FAIL);
    w->context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(dm));
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(dm),
                                                 (data / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_object_unref(dm);
    WebKitWebContext* ctx = w->context_.get();
    g_signal_connect(ctx, "initialize-web-extensions", G_CALLBACK(on_init_extensions), w.get());
    webkit_web_context_register_uri_scheme(ctx, kScheme, on_uri_scheme, w.get(), nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(sm, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kScheme);
    // Pages of other origins may not load or frame the program's own pages.
    webkit_security_manager_register_uri_scheme_as_local(sm, kScheme);

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    if (!spec.init_script.empty()) {
        WebKitUserScript* script =
            webkit_user_script_new(spec.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, script);
        webkit_user_script_unref(script);
    }

    WebKitSettings* settings = webkit_settings_new();
    g_object_set(settings, "enable-developer-extras", w->switches_.inspector_port.has_value(),
                 "media-playback-requires-user-gesture", !w->switches_.autoplay_without_gesture,
                 "enable-media-stream", TRUE, "enable-webrtc", TRUE, "enable-mock-capture-devices",
                 w->switches_.mock_media_devices, nullptr);
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
        "autoplay", w->switches_.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
        nullptr);

    w->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm,
                                            "settings", settings, "website-policies", policies, nullptr));
    g_object_unref(ucm);
    g_object_unref(settings);
    g_object_unref(policies);
    GdkRGBA bg = gdk_rgba(spec.background);
    webkit_web_view_set_background_color(w->view_, &bg);

    w->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gw = GTK_WINDOW(w->window_);
    gtk_window_set_title(gw, spec.title.c_str());
    gtk_window_set_decorated(gw, spec.decorated);
    gtk_window_set_default_size(gw, static_cast<int>(spec.width), static_cast<int>(spec.height));
    if (spec.min_width > 0 || spec.min_height > 0) {
        GdkGeometry geo{};
        geo.min_width = static_cast<int>(spec.min_width);
        geo.min_height = static_cast<int>(spec.min_height);
        gtk_window_set_geometry_hints(gw, nullptr, &geo, GDK_HINT_MIN_SIZE);
    }
    GList* icons = nullptr;
    for (const auto& png : app.context().window_icons)
        if (GdkPixbuf* pb = pixbuf_from_png(png)) icons = g_list_append(icons, pb);
    if (icons) {
        gtk_window_set_icon_list(gw, icons);
        g_list_free_full(icons, g_object_unref);
    }
    w->css_ = gtk_css_provider_new();
    gtk_css_provider_load_from_data(w->css_, css_for(spec.background).c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(w->window_), GTK_STYLE_PROVIDER(w->css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_container_add(GTK_CONTAINER(w->window_), GTK_WIDGET(w->view_));

    WebWindow* self = w.get();
    g_object_set_data(G_OBJECT(w->view_), "quorl-window", self);
    g_signal_connect(w->window_, "delete-event", G_CALLBACK(on_delete), self);
    g_signal_connect(w->window_, "destroy", G_CALLBACK(on_destroy), self);
    g_signal_connect(w->window_, "window-state-event", G_CALLBACK(on_state), self);
    g_signal_connect(w->window_, "focus-in-event", G_CALLBACK(on_focus), self);
    g_signal_connect(w->window_, "focus-out-event", G_CALLBACK(on_focus), self);
    g_signal_connect(w->window_, "configure-event", G_CALLBACK(on_configure), self);
    gtk_widget_add_events(GTK_WIDGET(w->view_), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(w->view_, "button-press-event", G_CALLBACK(on_button), self);
    g_signal_connect(w->view_, "button-release-event", G_CALLBACK(on_button), self);
    g_signal_connect(w->view_, "user-message-received", G_CALLBACK(on_user_message), self);
    g_signal_connect(w->view_, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), self);
    g_signal_connect(w->view_, "load-failed", G_CALLBACK(on_load_failed), self);
    g_signal_connect(w->view_, "permission-request", G_CALLBACK(on_permission), self);
    g_signal_connect(w->view_, "notify::uri", G_CALLBACK(on_uri), self);
    ServicePages service = [&app, label = spec.label](std::string_view url) {
        return app.authority().is_granted_remote(label, url);
    };
    w->links_ = std::make_unique<NavigationGuard>(w->view_, service, browser::default_browser());
    w->downloads_ = std::make_unique<DownloadGuard>(ctx, service);

    if (spec.visible) {
        gtk_widget_show_all(w->window_);
    } else {
        // The window exists (it has its native handle) but is not mapped.
        gtk_widget_show(GTK_WIDGET(w->view_));
        gtk_widget_realize(w->window_);
    }
    w->xid_ = x11_window_id(w->window_);
    webkit_web_view_load_uri(w->view_, local_url(spec.page).c_str());
    return w;
}

WebWindow::~WebWindow() {
    if (window_ && !destroyed_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        if (view_) g_signal_handlers_disconnect_by_data(view_, this);
        gtk_widget_destroy(window_);
    }
    if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
    if (css_) g_object_unref(css_);
}

void WebWindow::unminimize() { gtk_window_deiconify(gtk()); }

void WebWindow::show() { gtk_widget_show_all(window_); }

void WebWindow::focus() {
    // A fresh X server time stamp: window managers refuse focus requests with an old or no time.
    guint32 ts = x11_server_time(window_);
    gtk_window_present_with_time(gtk(), ts ? ts : GDK_CURRENT_TIME);
}

void WebWindow::hide() { gtk_widget_hide(window_); }

namespace {

// A weak reference to a webview, for callbacks that may outlive it.
struct WeakView {
    explicit WeakView(WebKitWebView* view) { g_weak_ref_init(&ref, view); }
    ~WeakView() { g_weak_ref_clear(&ref); }
    WeakView(const WeakView&) = delete;
    WeakView& operator=(const WeakView&) = delete;
    GWeakRef ref;
};

}  // namespace

void WebWindow::navigate(const std::string& url) {
    const std::uint64_t navigation = ++navigations_;
    links_->program_loads(url);
    if (switches_.spki_pins.empty() || g_ascii_strncasecmp(url.c_str(), "https://", 8) != 0) {
        webkit_web_view_load_uri(view_, url.c_str());
        return;
    }
    // A pinned server's self-signed key is let in before WebKit connects, not from its TLS
    // failure: WebKit opens the connection speculatively as the load begins, and when that
    // connection's handshake is refused the load can end as "Operation was cancelled" without
    // ever reporting the certificate (a blank window instead of the service). For the same reason
    // a key that is neither pinned nor trusted by the system is not handed to WebKit to refuse:
    // the window goes straight to the start page saying so, instead of staying on "connecting".
    auto weak = std::make_shared<WeakView>(view_);
    read_server_certificate(url, [weak, url, navigation](PresentedCertificate presented) {
        auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&weak->ref));
        if (!view) return;
        auto* w = static_cast<WebWindow*>(g_object_get_data(G_OBJECT(view), "quorl-window"));
        // A later navigation replaces this one.
        if (w && !w->destroyed_ && w->navigations_ == navigation) {
            const bool refused = presented.cert && !w->allow_if_pinned(url.c_str(), presented.cert.get()) &&
                                 !presented.system_trusted;
            const std::string next = refused ? failure_page_url(w->start_page_, LoadFailure::untrusted) : url;
            webkit_web_view_load_uri(view, next.c_str());
        }
        g_object_unref(view);
    });
}

bool WebWindow::allow_if_pinned(const char* uri, GTlsCertificate* cert) {
    if (!is_pinned(cert, switches_.spki_pins)) return false;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed || !g_uri_get_host(parsed)) {
        if (parsed) g_uri_unref(parsed);
        return false;
    }
    // The certificate is accepted for this host from now on; another certificate on the same
    // host comes back to on_tls_error and is judged again.
    webkit_web_context_allow_tls_certificate_for_host(context_.get(), cert, g_uri_get_host(parsed));
    g_uri_unref(parsed);
    return true;
}

std::string WebWindow::url() const {
    std::lock_guard lock(url_mu_);
    return url_;
}

void WebWindow::set_background(Rgba color) {
    gtk_css_provider_load_from_data(css_, css_for(color).c_str(), -1, nullptr);
    GdkRGBA bg = gdk_rgba(color);
    webkit_web_view_set_background_color(view_, &bg);
}

void WebWindow::request_attention() {
    if (!is_focused()) gtk_window_set_urgency_hint(gtk(), TRUE);
}

bool WebWindow::is_maximized() const { return gtk_window_is_maximized(gtk()); }

bool WebWindow::is_focused() const { return gtk_window_has_toplevel_focus(gtk()); }

void WebWindow::toggle_maximize() {
    if (gtk_window_is_maximized(gtk())) gtk_window_unmaximize(gtk());
    else gtk_window_maximize(gtk());
}

Status WebWindow::start_dragging() {
    if (!press_.held) return fail("no pointer button is held on the window");
    gtk_window_begin_move_drag(gtk(), static_cast<gint>(press_.button), press_.root_x, press_.root_y, press_.time);
    press_.held = false;
    return {};
}

void WebWindow::add_listener(std::uint64_t frame_id, const std::string& token, const std::string& event,
                             std::uint64_t handler) {
    auto& doc = docs_[token];
    doc.frame_id = frame_id;
    doc.handlers.emplace(event, handler);
}

void WebWindow::remove_listener(const std::string& token, const std::string& event, std::uint64_t handler) {
    auto it = docs_.find(token);
    if (it == docs_.end()) return;
    it->second.handlers.erase({event, handler});
    if (it->second.handlers.empty()) docs_.erase(it);
}

namespace {

struct EventDelivery {
    GWeakRef view;
    std::string token;
};

void on_event_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* d = static_cast<EventDelivery*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
    gboolean delivered = FALSE;
    if (reply) {
        GVariant* p = webkit_user_message_get_parameters(reply);
        if (p && g_variant_is_of_type(p, G_VARIANT_TYPE("(b)"))) g_variant_get(p, "(b)", &delivered);
        g_object_unref(reply);
    }
    if (error) g_error_free(error);
    if (!delivered) {
        // That document is gone: forget its listeners.
        if (auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&d->view))) {
            if (auto* w = static_cast<WebWindow*>(g_object_get_data(G_OBJECT(view), "quorl-window")))
                w->remove_document(d->token);
            g_object_unref(view);
        }
    }
    g_weak_ref_clear(&d->view);
    delete d;
}

}  // namespace

void WebWindow::deliver(const std::string& event, const std::string& payload_json) {
    if (destroyed_) return;
    for (const auto& [token, doc] : docs_) {
        bool wants = std::any_of(doc.handlers.begin(), doc.handlers.end(),
                                 [&](const auto& h) { return h.first == event; });
        if (!wants) continue;
        auto* d = new EventDelivery{{}, token};
        g_weak_ref_init(&d->view, view_);
        GVariant* params = g_variant_new("(tsss)", doc.frame_id, token.c_str(), event.c_str(), payload_json.c_str());
        webkit_web_view_send_message_to_page(view_, webkit_user_message_new("quorl.event", params), nullptr,
                                             on_event_reply, d);
    }
}

void WebWindow::remove_document(const std::string& token) { docs_.erase(token); }

// --- signals ------------------------------------------------------------------------------

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    WindowEvent ev{WindowEvent::Kind::close_requested};
    w->app_.impl().window_event(*w, ev);
    return ev.prevent_close ? TRUE : FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    w->destroyed_ = true;
    // Late callbacks that still hold the view find no window behind it.
    if (w->view_) g_object_set_data(G_OBJECT(w->view_), "quorl-window", nullptr);
    w->xid_ = 0;
    w->app_.impl().window_destroyed(*w);
}

gboolean WebWindow::on_state(GtkWidget*, GdkEventWindowState* ev, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    w->minimized_ = (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    w->fullscreen_ = (ev->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

gboolean WebWindow::on_focus(GtkWidget*, GdkEventFocus* ev, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    if (ev->in) gtk_window_set_urgency_hint(w->gtk(), FALSE);
    WindowEvent we{WindowEvent::Kind::focus_changed, ev->in != 0};
    w->app_.impl().window_event(*w, we);
    return FALSE;
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure* ev, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    if (ev->width != w->last_width_ || ev->height != w->last_height_) {
        w->last_width_ = ev->width;
        w->last_height_ = ev->height;
        int scale = gtk_widget_get_scale_factor(w->window_);
        json size{{"width", ev->width * scale}, {"height", ev->height * scale}};
        w->deliver("quorl://resize", size.dump());
    }
    return FALSE;
}

gboolean WebWindow::on_button(GtkWidget*, GdkEventButton* ev, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    if (ev->type == GDK_BUTTON_PRESS && ev->button == GDK_BUTTON_PRIMARY) {
        w->press_ = {ev->button, static_cast<gint>(ev->x_root), static_cast<gint>(ev->y_root), ev->time, true};
    } else if (ev->type == GDK_BUTTON_RELEASE && ev->button == w->press_.button) {
        w->press_.held = false;
    }
    return FALSE;  // WebKit sees every press too
}

gboolean WebWindow::on_user_message(WebKitWebView*, WebKitUserMessage* msg, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    if (g_strcmp0(webkit_user_message_get_name(msg), "quorl.media") == 0) {
        answer_media_question(w, msg);
        return TRUE;
    }
    if (g_strcmp0(webkit_user_message_get_name(msg), "quorl.call") != 0) return FALSE;
    auto reply = std::make_shared<PendingReply>(msg);
    GVariant* params = webkit_user_message_get_parameters(msg);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(tsssbtay)"))) {
        reply->answer(fail("malformed call"));
        return TRUE;
    }
    IncomingCall call;
    const char *token = nullptr, *url = nullptr, *name = nullptr;
    gboolean is_bytes = FALSE;
    guint64 declared = 0;
    GVariant* body = nullptr;
    g_variant_get(params, "(t&s&s&sbt@ay)", &call.frame_id, &token, &url, &name, &is_bytes, &declared, &body);
    call.token = token;
    call.doc_url = url;
    call.name = name;
    // The arguments are read (or not) by handle_call, after the permission check; the body stays
    // in the message until then.
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_variant_get_fixed_array(body, &size, 1));
    CallPayload payload{bool(is_bytes), declared, std::string_view(data ? data : "", size)};
    w->app_.impl().handle_call(*w, std::move(call), payload, std::move(reply));
    g_variant_unref(body);
    return TRUE;
}

gboolean WebWindow::on_tls_error(WebKitWebView* view, char* uri, GTlsCertificate* cert, GTlsCertificateFlags,
                                 gpointer self) {
    // The top document's load met a certificate that the system does not trust; no request has
    // been sent. Another site's certificate is that site's matter: its address goes to the
    // browser, which judges it, and the window stays as it is.
    auto* w = static_cast<WebWindow*>(self);
    if (!w->links_->keeps(uri ? uri : "")) return TRUE;
    // The service's own pages (a page's navigation to a pinned server, a server whose key changed)
    // are let in only by the key of the end certificate.
    if (!w->allow_if_pinned(uri, cert)) {
        // An unknown key: back to the start page, which says so and offers to try again.
        webkit_web_view_load_uri(view, failure_page_url(w->start_page_, LoadFailure::untrusted).c_str());
        return TRUE;
    }
    webkit_web_view_load_uri(view, uri);
    return TRUE;
}

gboolean WebWindow::on_load_failed(WebKitWebView* view, WebKitLoadEvent, char* uri, GError* error, gpointer self) {
    // Only the main frame's loads come here.
    auto* w = static_cast<WebWindow*>(self);
    const LoadFailure failure =
        classify_load_failure(uri ? uri : "", error ? error->domain : 0, error ? error->code : 0);
    if (failure == LoadFailure::stopped) return FALSE;  // the engine shows nothing for these
    // An address the window does not show (another site that is down, mailto:) never replaces the
    // page: its rule has been carried out instead.
    if (!w->links_->keeps(uri ? uri : "")) return TRUE;
    if (failure == LoadFailure::none) return FALSE;
    // A frameless window showing the engine's bare error text would leave the user without
    // buttons or a way to try again: the start page has both.
    webkit_web_view_load_uri(view, failure_page_url(w->start_page_, failure).c_str());
    return TRUE;
}

gboolean WebWindow::on_permission(WebKitWebView* view, WebKitPermissionRequest* req, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    bool media = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(req) || WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(req);
    if (media) {
        // Microphone and camera: the request does not tell which frame asks. Each document's
        // guard has already let through only a document that may use them; the window's page
        // must be one too.
        const char* uri = webkit_web_view_get_uri(view);
        if (w->media_access_of(uri ? uri : "") == MediaAccess::allow) webkit_permission_request_allow(req);
        else webkit_permission_request_deny(req);
        return TRUE;
    }
    webkit_permission_request_deny(req);
    return TRUE;
}

void WebWindow::on_uri(GObject*, GParamSpec*, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    const char* uri = webkit_web_view_get_uri(w->view_);
    std::lock_guard lock(w->url_mu_);
    w->url_ = uri ? uri : "";
}

void WebWindow::on_uri_scheme(WebKitURISchemeRequest* req, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    GUri* parsed = g_uri_parse(webkit_uri_scheme_request_get_uri(req), G_URI_FLAGS_NONE, nullptr);
    bool ours = parsed && g_strcmp0(g_uri_get_host(parsed), kLocalHost) == 0;
    std::string path = parsed ? g_uri_get_path(parsed) : "";
    if (parsed) g_uri_unref(parsed);
    if (path.empty() || path == "/") path = "/index.html";
    const Asset* asset = ours ? find_asset(w->app_.context().frontend, path) : nullptr;
    if (!asset) return finish_not_found(req);
    auto body = asset_body(*asset);
    if (!body) return finish_not_found(req);

    auto* text = new std::string(std::move(body).value());
    GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    std::string mime(asset->mime);
    webkit_uri_scheme_response_set_content_type(resp, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes the headers
    webkit_uri_scheme_response_set_status(resp, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(req, resp);
    g_object_unref(resp);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void WebWindow::on_init_extensions(WebKitWebContext* ctx, gpointer) {
    static const std::string dir = extension_dir();
    webkit_web_context_set_web_extensions_directory(ctx, dir.c_str());
}

}  // namespace quorl::shell

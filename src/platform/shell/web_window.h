// One window of the shell with its webview (internal to the shell).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "core/result.h"
#include "platform/shell/downloads.h"
#include "platform/shell/gobject_ptr.h"
#include "platform/shell/navigation.h"
#include "platform/shell/media_policy.h"
#include "platform/shell/shell.h"
#include "platform/shell/switches.h"

namespace quorl::shell {

class WebWindow {
public:
    static Result<std::unique_ptr<WebWindow>> create(Application& app, const WindowSpec& spec);
    ~WebWindow();
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    const std::string& label() const { return label_; }
    GtkWindow* gtk() const { return GTK_WINDOW(window_); }
    WebKitWebView* view() const { return view_; }
    // The X11 window id; any thread.
    std::uint64_t native_handle() const { return xid_.load(); }

    // Un-minimise, show, focus; each request on its own, in this order.
    void unminimize();
    void show();
    void focus();
    void hide();
    void navigate(const std::string& url);
    std::string url() const;
    void set_background(Rgba color);
    void request_attention();

    bool is_minimized() const { return minimized_; }
    bool is_maximized() const;
    bool is_focused() const;
    bool is_decorated() const { return decorated_; }
    bool is_fullscreen() const { return fullscreen_; }
    void toggle_maximize();
    // Moves the window with the pointer, from the press that is still held on the webview.
    Status start_dragging();

    // Event listeners of the documents shown in this webview.
    void add_listener(std::uint64_t frame_id, const std::string& token, const std::string& event, std::uint64_t handler);
    void remove_listener(const std::string& token, const std::string& event, std::uint64_t handler);
    // Sends the event to every document of this webview that listens to it.
    void deliver(const std::string& event, const std::string& payload_json);
    // Forgets the listeners of a document that is gone.
    void remove_document(const std::string& token);

    // The destroy path (the GTK window is gone; the object only waits to be dropped).
    bool destroyed() const { return destroyed_; }

private:
    WebWindow(Application& app, std::string label) : app_(app), label_(std::move(label)) {}

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState* ev, gpointer self);
    static gboolean on_focus(GtkWidget*, GdkEventFocus* ev, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* ev, gpointer self);
    static gboolean on_button(GtkWidget*, GdkEventButton* ev, gpointer self);
    static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* msg, gpointer self);
    static gboolean on_tls_error(WebKitWebView*, char* uri, GTlsCertificate* cert, GTlsCertificateFlags, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer self);
    static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* req, gpointer self);
    static void on_uri(GObject*, GParamSpec*, gpointer self);
    static void on_uri_scheme(WebKitURISchemeRequest* req, gpointer self);
    static void on_init_extensions(WebKitWebContext* ctx, gpointer self);
    // Whether the document at `document_url` may use the microphone and camera, and the answer
    // to a document's guard that asks it (web_window_media.cpp).
    MediaAccess media_access_of(std::string_view document_url) const;
    static void answer_media_question(WebWindow* w, WebKitUserMessage* msg);
    // Accepts `cert` for the host of `uri` when its own key is pinned (the issuers a server sends
    // along prove nothing).
    bool allow_if_pinned(const char* uri, GTlsCertificate* cert);

    Application& app_;
    std::string label_;
    std::string start_page_;  // the first page; a web page that fails to load returns here
    GtkWidget* window_ = nullptr;       // owned by GTK (toplevel)
    WebKitWebView* view_ = nullptr;     // owned by the window
    GObjectPtr<WebKitWebContext> context_;
    GtkCssProvider* css_ = nullptr;
    WebviewSwitches switches_;
    bool decorated_ = true;
    bool minimized_ = false;
    bool fullscreen_ = false;
    bool destroyed_ = false;
    std::atomic<std::uint64_t> xid_{0};
    int last_width_ = 0, last_height_ = 0;
    std::uint64_t navigations_ = 0;  // navigate() calls; the latest one wins
    std::unique_ptr<NavigationGuard> links_;    // where the window's pages may go
    std::unique_ptr<DownloadGuard> downloads_;  // which pages may save files, and where

    // The last primary press on the webview, while it is held (for start_dragging).
    struct Press {
        guint button = 0;
        gint root_x = 0, root_y = 0;
        guint32 time = 0;
        bool held = false;
    } press_;

    mutable std::mutex url_mu_;
    std::string url_;

    struct DocListeners {
        std::uint64_t frame_id = 0;
        std::set<std::pair<std::string, std::uint64_t>> handlers;
    };
    std::map<std::string, DocListeners> docs_;  // by document token
};

}  // namespace quorl::shell

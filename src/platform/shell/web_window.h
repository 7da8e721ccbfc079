// One window of the shell with its web view (internal to the shell): a Qt top-level widget that
// holds a Qt WebEngine view, the view's profile (storage, cache and cookies in the window's data
// folder), and the program's schemes.
#pragma once

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <memory>
#include <string>

#include "core/result.h"
#include "platform/shell/page_events.h"
#include "platform/shell/shell.h"

class QWidget;
class QWebEngineProfile;
class QWebEngineView;

namespace quorl::shell {

class CallScheme;
class AssetScheme;
class ShellPage;
class DownloadGuard;
class WindowFrame;

class WebWindow {
public:
    static Result<std::unique_ptr<WebWindow>> create(Application& app, const WindowSpec& spec);
    ~WebWindow();
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    Application& app() const { return app_; }
    const std::string& label() const { return label_; }
    QWidget* widget() const;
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

    bool is_minimized() const;
    bool is_maximized() const;
    bool is_focused() const;
    bool is_visible() const;
    bool is_decorated() const { return decorated_; }
    bool is_fullscreen() const;
    void minimize();
    void toggle_maximize();
    void close();
    // Moves the window with the pointer, from the press that is still held on the window.
    Status start_dragging();

    // Event listeners of the documents shown in this window, and their open requests.
    PageEvents& events() { return events_; }
    // Sends the event to every document of this window that listens to it.
    void deliver(const std::string& event, const std::string& payload_json);

    // The window is closed for good (the object only waits to be dropped).
    bool destroyed() const { return destroyed_; }

private:
    friend class WindowFrame;
    WebWindow(Application& app, std::string label);

    // From the frame widget.
    void close_requested(bool& keep_open);
    void focus_changed(bool focused);
    void native_window_changed();
    void resized();
    void set_url(const std::string& url);

    Application& app_;
    std::string label_;
    bool decorated_ = true;
    bool destroyed_ = false;
    std::atomic<std::uint64_t> xid_{0};
    PageEvents events_;

    // Declared so that the handlers outlive the profile, and the profile the page.
    std::unique_ptr<CallScheme> calls_;
    std::unique_ptr<AssetScheme> assets_;
    std::unique_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<DownloadGuard> downloads_;
    QPointer<WindowFrame> frame_;  // owns the view, which owns the page
    QWebEngineView* view_ = nullptr;
    ShellPage* page_ = nullptr;
    int last_width_ = 0, last_height_ = 0;
    Rgba background_;

    mutable std::mutex url_mu_;
    std::string url_;
};

}  // namespace quorl::shell

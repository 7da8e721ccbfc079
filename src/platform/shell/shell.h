// The desktop webview shell on Qt 6 Widgets and Qt WebEngine: the application object (which is
// also the program's AppHandle), its windows with their webviews, the commands and events between
// pages and the program, the command permissions, the tray, notifications, start with the session
// and the single-instance guard. Nothing in this header names a Qt type.
//
// Life of the shell: configure a Builder, build() the Application from the compiled-in
// description, then run() it: the event loop starts, the setup step runs once on the main
// thread, and the loop runs until exit() or until the last window has closed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"
#include "shell/description/permissions.h"
#include "platform/app_handle/app_handle.h"
#include "platform/shell/assets.h"
#include "platform/shell/authority.h"
#include "platform/tls/client_config.h"

namespace quorl::shell {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// The program's part of the compiled-in description, as the shell needs it.
struct AppContext {
    std::string name;        // "Quorl"
    std::string version;     // "0.15.0"
    std::string identifier;  // "app.quorl.desktop"
    std::vector<Manifest> manifests;
    Capability local_grants;
    AssetTable frontend;                     // served on the local origin
    std::vector<std::string> window_icons;   // PNG images of the icon, any sizes
    std::optional<std::string> default_icon; // PNG at the standard icon size; none: no icon
    Rgba dark_background;                    // window and webview background of each theme
    Rgba light_background;
};

// One call of a program command that passed the permission check.
struct ProgramCall {
    std::string name;
    std::variant<json, std::vector<std::uint8_t>> args;  // JSON, or raw bytes
    std::string window;                                            // the calling window's label
};

// Delivers the answer of one call. Call it exactly once, from any thread; a reply that is
// dropped unused answers the page with a failure instead of leaving it waiting.
using Reply = std::function<void(Result<json>)>;

class Application;

// Routes a program command; returns false, leaving `reply` unused, for a name it does not know.
using CommandHandler = std::function<bool(Application&, ProgramCall, Reply)>;

struct WindowSpec {
    std::string label;
    // Path of the first page on the local origin, e.g. "index.html". A web page that then fails
    // to load in the main frame brings the window back to it with "?status=offline", or with
    // "?status=untrusted" when the server's certificate was refused.
    std::string page;
    std::string title;
    double width = 800, height = 600;          // inner size, logical pixels
    double min_width = 0, min_height = 0;
    // Hidden, the main window starts in the tray: minimised while the desktop has no tray host.
    bool visible = true;
    bool decorated = true;
    Rgba background;
    std::string init_script;                   // main frame, before the document's scripts
    std::filesystem::path data_dir;            // webview data (cookies, storage, cache)
    std::string browser_args;                  // see switches.h
    // The endpoints whose server key must be pinned, "host:port" (host in lower case, an IPv6
    // address in brackets), and the TLS client configuration whose verifier checks the pins.
    // When there are any, the window's https and wss connections go through the program's relay
    // (platform/pin_relay), which holds those endpoints' connections to the pinned keys whatever
    // the machine's trust store says; other hosts keep the engine's own check.
    std::vector<std::string> pinned_authorities;
    tls::ClientConfigRef pinned_tls;
};

struct WindowEvent {
    enum class Kind { close_requested, destroyed, focus_changed } kind;
    bool focused = false;        // focus_changed
    bool prevent_close = false;  // close_requested: set to keep the window open
};

struct TrayIconEvent {
    enum class Kind { click, double_click } kind = Kind::click;
    enum class Button { left, right, middle } button = Button::left;
    enum class State { down, up } state = State::up;
    std::string id;
};

struct TraySpec {
    std::string id;
    std::optional<std::string> icon_png;  // none or undecodable: no image
    std::string tooltip;
    std::vector<std::pair<std::string, std::string>> menu;  // (item id, text), in order
    bool menu_on_left_click = true;
    std::function<void(Application&, const std::string& item)> on_menu;
    std::function<void(Application&, const TrayIconEvent&)> on_icon;
};

class Builder {
public:
    // Only one instance per user; a later start hands (args, cwd) to `on_second` and ends.
    Builder& single_instance(std::function<void(Application&, std::vector<std::string>, std::string)> on_second);
    // Start with the user's session launches this program with `launch_args`.
    Builder& autostart(std::vector<std::string> launch_args);
    Builder& notifications();
    Builder& command_handler(CommandHandler handler);
    Builder& setup(std::function<Status(Application&)> step);
    Builder& window_event_handler(std::function<void(Application&, const std::string& label, WindowEvent&)> handler);

    // Builds the application: claims the single-instance guard (a later start forwards and ends
    // the process here with code 0), opens the display, creates the permission authority.
    Result<std::unique_ptr<Application>> build(AppContext context, int& argc, char**& argv);

private:
    friend class Application;
    std::function<void(Application&, std::vector<std::string>, std::string)> on_second_;
    bool want_single_instance_ = false;
    std::optional<std::vector<std::string>> autostart_args_;
    bool notifications_ = false;
    CommandHandler command_handler_;
    std::function<Status(Application&)> setup_;
    std::function<void(Application&, const std::string&, WindowEvent&)> window_events_;
};

class Application : public AppHandle {
public:
    ~Application() override;

    // Runs the event loop on this (the main) thread; runs the setup step once when the loop has
    // started. Returns the exit code. A failed setup step stops the program with its text.
    int run();

    const AppContext& context() const { return context_; }

    // --- permissions -----------------------------------------------------------------------
    Status add_capability(const Capability& capability);
    const Authority& authority() const { return authority_; }

    // --- windows (main thread) ----------------------------------------------------------------
    // Creates the window with its webview and starts loading the first page.
    Status build_window(const WindowSpec& spec);
    // The native (X11) handle of the window labelled `label`; none when there is no such window.
    std::optional<std::uint64_t> window_handle(const std::string& label);
    bool has_window(const std::string& label);

    // --- tray (main thread) -------------------------------------------------------------------
    Status build_tray(TraySpec spec);
    bool has_tray(const std::string& id);
    void set_tray_tooltip_of(const std::string& id, const std::string& text);

    // --- foreground ---------------------------------------------------------------------------
    // Calls `on_change` on the main thread whenever the desktop's active window changes.
    void watch_foreground(std::function<void()> on_change);

    // The local data folder of the application (path resolver); none when it cannot be found.
    std::optional<std::filesystem::path> local_data_dir() const;

    // --- AppHandle ----------------------------------------------------------------------------
    void emit(std::string_view event, const json& payload) override;
    void run_on_main(std::function<void()> fn) override;
    void show_main_window() override;
    void hide_main_window() override;
    void navigate_main(const std::string& url) override;
    std::string main_url() override;
    std::uint64_t main_window_handle() override;
    std::uint64_t foreground_window() override;
    void request_attention() override;
    void set_theme(bool light) override;
    void set_tray_tooltip(const std::string& text) override;
    Status notify(const std::string& title, const std::string& body) override;
    Result<bool> autostart_enabled() override;
    Status set_autostart(bool enabled) override;
    void exit(int code) override;

    // Internal parts of the shell reach the application through this.
    struct Impl;
    Impl& impl() { return *impl_; }

private:
    friend class Builder;
    Application(AppContext context, Builder config);

    AppContext context_;
    Builder config_;
    Authority authority_;
    std::unique_ptr<Impl> impl_;
};

// The label of the program's one main window.
inline constexpr const char* kMainLabel = "main";

// The local origin's URL of a page path ("index.html" -> "quorl://localhost/index.html").
std::string local_url(std::string_view page);

// Which origin a document URL belongs to, as the permission check sees it.
PageOrigin origin_of_document(std::string_view url);

}  // namespace quorl::shell

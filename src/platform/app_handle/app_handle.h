// The application handle: what the subsystems may ask of the running desktop shell (windows,
// webview navigation, events to pages, tray, notifications, start with the session, exit).
// The Qt WebEngine shell implements it; unit tests use FakeAppHandle, which records the calls.
//
// Unless a method says otherwise it may be called from any thread: the shell hops to the main
// loop itself where the toolkit needs it.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/json_text.h"
#include "core/result.h"

namespace quorl {

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Sends the event to every webview of the application; a failure to deliver is ignored.
    // `payload` null means an event without payload.
    virtual void emit(std::string_view event, const json& payload) = 0;

    // Runs `fn` on the main (toolkit) thread, soon; never waits.
    virtual void run_on_main(std::function<void()> fn) = 0;

    // --- the main window "main" -------------------------------------------------------------
    virtual void show_main_window() = 0;       // show, de-minimise, raise and focus
    // Into the tray: hidden, or minimised while the desktop has no tray host to show the icon.
    virtual void hide_main_window() = 0;
    virtual void navigate_main(const std::string& url) = 0;
    virtual std::string main_url() = 0;        // the main webview's current URL
    // The X11 window id of the main window's toplevel (0 before it exists).
    virtual std::uint64_t main_window_handle() = 0;
    // The X11 window id of the desktop's foreground (active) window; 0 when there is none.
    virtual std::uint64_t foreground_window() = 0;
    virtual void request_attention() = 0;      // urgency hint until the window is focused
    virtual void set_theme(bool light) = 0;    // window background colours for the theme

    // --- tray, notifications, start with the session ------------------------------------------
    virtual void set_tray_tooltip(const std::string& text) = 0;
    // Waits for the notification service's answer: call it off the main thread.
    virtual Status notify(const std::string& title, const std::string& body) = 0;
    virtual Result<bool> autostart_enabled() = 0;
    virtual Status set_autostart(bool enabled) = 0;

    // Ends the process with `code` (after the shell's own clean-up).
    virtual void exit(int code) = 0;
};

}  // namespace quorl

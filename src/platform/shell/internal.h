// Parts of the shell shared between its own files (not for the program).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <thread>

#include "platform/shell/autostart.h"
#include "platform/shell/call_admission.h"
#include "platform/shell/shell.h"
#include "platform/shell/single_instance.h"
#include "platform/shell/tray_fallback.h"

namespace quorl::pin_relay {
class PinRelay;
}

class QApplication;
class QSocketNotifier;
class QUrl;

namespace quorl::shell {

class WebWindow;
class Tray;
class ForegroundWatch;

// An origin as the engine reports it (a request's initiator, the asker of a permission), as the
// URL of a document of it: "https://host:port/".
std::string origin_page(const QUrl& origin);
// The origin of the web address `url` (http or https, with a host), as the URL of a document of
// it; none for any other address. Who logs in (user:password@) is no part of the origin.
std::optional<std::string> address_origin_page(std::string_view url);

// The webview's folders (data, cache, downloads that wait for the user) hold the web client's
// cookies, storage and files: they are made, or tightened when an older version left them open, to
// 0700 before anything is written into them, so what lies inside stays out of other users' reach
// whatever modes its files get.
Status make_private_dir(const std::filesystem::path& dir);

// The thread that runs the event loop (set when the application is built).
bool on_main_thread();
// Runs `fn` on the main loop soon (never at once, never waiting).
void post_to_main(std::function<void()> fn);

// A call from a document, as the page's channel sent it.
struct IncomingCall {
    std::string token;     // the calling document's own name for itself
    std::string doc_url;   // the calling document's origin as the engine reports it, with "/"
    std::string name;
    CallArgs args;  // filled once the call is admitted
};

// Sends the answer of one call to its document (main thread): success with the JSON text, or
// failure with the JSON text of the reason.
using AnswerSink = std::function<void(bool ok, std::string text)>;

// The answer channel of one call: answered exactly once, on the main thread; dropped unused it
// answers with a failure so that no page call waits forever.
class PendingReply {
public:
    explicit PendingReply(AnswerSink sink) : sink_(std::move(sink)) {}
    ~PendingReply();
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Any thread. A second answer is a fault of the caller: it is reported and dropped.
    void answer(Result<json> result);

private:
    AnswerSink sink_;
    std::atomic<bool> used_{false};
};

// A Reply that feeds one PendingReply.
Reply make_reply(std::shared_ptr<PendingReply> pending);

// The JSON text of a success value, or the writer's failure.
Result<std::string> answer_text(const json& value);

struct Application::Impl {
    explicit Impl(Application& a);
    ~Impl();

    Application& app;
    std::unique_ptr<QApplication> qt;  // the last to go
    int exit_code = 0;
    bool loop_running = false;
    std::map<std::string, std::unique_ptr<WebWindow>> windows;  // changed on the main thread only
    std::mutex windows_mu;  // held while changing `windows` and by lookups from other threads
    std::mutex tray_mu;
    std::map<std::string, std::unique_ptr<Tray>> trays;
    std::unique_ptr<InstanceGuard> guard;
    std::optional<Autostart> autostart;
    bool notifications = false;
    std::unique_ptr<ForegroundWatch> foreground;
    // The engine's relay, started with the first window that has pinned endpoints (the engine's
    // switches are the process's, read once when the engine starts).
    std::unique_ptr<pin_relay::PinRelay> relay;
    // What the program has said of the user's engine switches that the engine does not get.
    std::set<std::string> engine_notes_said;
    // Where the main window goes to the tray, after the desktop's tray hosts (none before the
    // application is built and after the UI has closed).
    std::unique_ptr<TrayFallback> tray_fallback;
    void* default_icon = nullptr;  // GdkPixbuf*, for notifications

    // Main thread only.
    WebWindow* window(const std::string& label);

    // A call of a document of `window`: permission check and size bound (admit_call), then the
    // shell's own command or the program's command handler with the arguments read from
    // `payload`.
    void handle_call(WebWindow& window, IncomingCall call, const CallPayload& payload,
                     std::shared_ptr<PendingReply> reply);
    // The window is gone.
    void window_destroyed(WebWindow& window);
    // Window events go to the program's handler.
    void window_event(WebWindow& window, WindowEvent& event);
    void quit(int code);

    // Follows the desktop's tray hosts from now on (main thread).
    void follow_tray_hosts();
    // The main window sent to the tray: hidden, or minimised while no tray host is there.
    void send_main_window_to_tray();
    // A hidden main window comes back minimised while no tray host is there.
    void settle_main_window();

    // Closes the foreground and tray host watches, the tray and the windows, then the Qt
    // application (main thread).
    void close_ui();

    // SIGTERM, SIGINT and SIGHUP end the main loop like exit(0).
    void quit_on_termination_signals();
    std::unique_ptr<QSocketNotifier> termination;
};

// The shell's own command groups ("core:window|...", "core:event|...", "core:app|...",
// "core:webview|..."). Called after the permission check.
void run_core_command(Application& app, WebWindow& window, const IncomingCall& call, Reply reply);

}  // namespace quorl::shell

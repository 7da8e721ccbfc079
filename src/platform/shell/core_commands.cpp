// The shell's own command groups, called by pages through the global script object after the
// permission check: window controls and queries, events, application facts, the webview list.
#include <QWidget>
#include <QWindow>
#include <qtwebenginecoreversion.h>

#include "platform/shell/internal.h"
#include "platform/shell/web_window.h"

namespace quorl::shell {
namespace {

using quorl::json;

// The result of commands that answer nothing.
Result<json> ok_null() { return json(nullptr); }

// Reads a member of a command's object argument.
template <class T>
Result<T> member(const IncomingCall& call, const char* key, const std::string& command) {
    // Every failure names the key and the command in one message form.
    auto bad = [&](const std::string& why) {
        return fail("invalid args `" + std::string(key) + "` for command `" + command + "`: " + why);
    };
    // A call sent as raw bytes has no members, so every lookup fails for it.
    const auto* args = std::get_if<json>(&call.args);
    if (!args) return bad("command " + command + " expected a value for key " + key + " but the IPC call used a bytes payload");
    if (!args->is_object() || !args->contains(key)) return bad("command " + command + " missing required key " + key);
    // Reads through a const reference so no key is inserted; contains was checked above.
    const json& v = (*args)[key];
    if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) return bad("expected a string");
        return v.get<std::string>();
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        // Only an unsigned integer passes; a negative number or a float is refused.
        if (!v.is_number_unsigned()) return bad("expected u64");
        return v.get<std::uint64_t>();
    } else {
        // Any other T gets the member's json value unchecked.
        return v;
    }
}

json size_json(int w, int h) { return json{{"width", w}, {"height", h}}; }
json position_json(int x, int y) { return json{{"x", x}, {"y", y}}; }

Result<json> window_command(Application& app, WebWindow& w, const std::string& cmd) {
    QWidget* widget = w.widget();
    if (!widget) return fail("the window is gone");
    // Sizes and positions are reported in physical pixels, as Qt's logical values times the pixel
    // ratio, truncated: at 1.5 a width of 801 gives 1201.
    const double scale = widget->devicePixelRatioF();
    auto physical = [scale](int v) { return static_cast<int>(v * scale); };
    if (cmd == "minimize") { w.minimize(); return ok_null(); }
    // Both names run the same toggle.
    if (cmd == "toggle_maximize" || cmd == "internal_toggle_maximize") { w.toggle_maximize(); return ok_null(); }
    if (cmd == "close") { w.close(); return ok_null(); }
    if (cmd == "start_dragging") {
        Status s = w.start_dragging();
        if (!s) return std::move(s).take_error();
        return ok_null();
    }
    if (cmd == "is_maximized") return json(w.is_maximized());
    if (cmd == "is_minimized") return json(w.is_minimized());
    if (cmd == "is_decorated") return json(w.is_decorated());
    if (cmd == "is_focused") return json(w.is_focused());
    if (cmd == "is_visible") return json(w.is_visible());
    if (cmd == "is_fullscreen") return json(w.is_fullscreen());
    // A window counts as resizable unless its minimum and maximum sizes are equal.
    if (cmd == "is_resizable") return json(widget->minimumSize() != widget->maximumSize());
    if (cmd == "title") return json(widget->windowTitle().toStdString());
    if (cmd == "scale_factor") return json(scale);
    if (cmd == "inner_size") return size_json(physical(widget->width()), physical(widget->height()));
    if (cmd == "inner_position") {
        // The top-left corner of the client area in screen coordinates.
        const QPoint p = widget->mapToGlobal(QPoint(0, 0));
        return position_json(physical(p.x()), physical(p.y()));
    }
    if (cmd == "outer_size" || cmd == "outer_position") {
        // frameGeometry includes the window frame, so outer values differ from inner ones by the
        // decorations.
        const QRect r = widget->frameGeometry();
        if (cmd == "outer_size") return size_json(physical(r.width()), physical(r.height()));
        return position_json(physical(r.x()), physical(r.y()));
    }
    // Like get_all_webviews below, this lists the labels of windows that are not yet destroyed.
    if (cmd == "get_all_windows") {
        json labels = json::array();
        for (const auto& [label, win] : app.impl().windows)
            if (!win->destroyed()) labels.push_back(label);
        return labels;
    }
    // An unknown command, including the empty one a name without '|' gives, fails here.
    return fail("command core:window|" + cmd + " not found");
}

Result<json> event_command(Application& app, WebWindow& w, const IncomingCall& call, const std::string& cmd) {
    const std::string full = cmd;
    if (cmd == "listen" || cmd == "unlisten") {
        auto event = member<std::string>(call, "event", full);
        if (!event) return std::move(event).take_error();
        auto handler = member<std::uint64_t>(call, "handler", full);
        if (!handler) return std::move(handler).take_error();
        // Both members must parse before this check, so a missing handler is reported even when
        // the event name is empty.
        if (event->empty()) return fail("invalid args `event` for command `" + full + "`: the event name is empty");
        // A listener is stored with the caller's token and document address; removal matches on
        // token, event and handler only.
        if (cmd == "listen") w.events().add_listener(call.token, call.doc_url, *event, *handler);
        else w.events().remove_listener(call.token, *event, *handler);
        return ok_null();
    }
    if (cmd == "emit" || cmd == "emit_to") {
        auto event = member<std::string>(call, "event", full);
        if (!event) return std::move(event).take_error();
        json payload = nullptr;
        // The payload is optional: when it is absent, or the call carries bytes, null is sent.
        if (const auto* args = std::get_if<json>(&call.args); args && args->is_object() && args->contains("payload"))
            payload = (*args)["payload"];
        if (cmd == "emit") {
            // emit goes to the application as a whole; emit_to turns the payload into text once
            // and delivers it to one named window.
            app.emit(*event, payload);
            return ok_null();
        }
        auto target = member<std::string>(call, "target", full);
        if (!target) return std::move(target).take_error();
        // When the payload cannot be turned into text, the error is returned and nothing is
        // delivered.
        auto text = answer_text(payload);
        if (!text) return std::move(text).take_error();
        // An unknown target label is not an error; the call still answers null.
        if (WebWindow* t = app.impl().window(*target)) t->deliver(*event, *text);
        return ok_null();
    }
    return fail("command core:event|" + cmd + " not found");
}

Result<json> app_command(Application& app, const std::string& cmd) {
    const auto& c = app.context();
    if (cmd == "name") return json(c.name);
    if (cmd == "version") return json(c.version);
    if (cmd == "identifier") return json(c.identifier);
    if (cmd == "shell_version") {
        // The Qt WebEngine version the program was built against, not the application's own
        // version.
        return json(std::string(QTWEBENGINECORE_VERSION_STR));
    }
    return fail("command core:app|" + cmd + " not found");
}

}  // namespace

void run_core_command(Application& app, WebWindow& window, const IncomingCall& call, Reply reply) {
    // Splits at the first '|': core:window|minimize gives group core:window and command minimize;
    // with no '|', the whole name is the group and the command is empty.
    auto bar = call.name.find('|');
    std::string group = call.name.substr(0, bar);
    std::string cmd = bar == std::string::npos ? std::string() : call.name.substr(bar + 1);
    // Each branch returns after replying, so reply is called exactly once per call.
    if (group == "core:window") return reply(window_command(app, window, cmd));
    if (group == "core:event") return reply(event_command(app, window, call, cmd));
    if (group == "core:app") return reply(app_command(app, cmd));
    if (group == "core:webview" && cmd == "get_all_webviews") {
        json labels = json::array();
        for (const auto& [label, win] : app.impl().windows)
            if (!win->destroyed()) labels.push_back(label);
        return reply(labels);
    }
    reply(fail("command " + call.name + " not found"));
}

}  // namespace quorl::shell

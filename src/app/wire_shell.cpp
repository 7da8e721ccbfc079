// The shell's own commands in the dispatcher, with their argument decoding. The notification
// (a D-Bus round trip) and the stored login (the keyring and the session file) run on the blocking
// pool; the two session commands share one lane, so they keep the page's order.
#include <cstdint>
#include <optional>
#include <string>

#include "app/wiring.h"
#include "shell/commands/shell_commands.h"

namespace quorl::app {

namespace {
// The lane name given to both session commands, so a session_get sent after a session_put sees
// that put's token.
constexpr const char* kSessionLane = "session";

// Turns a Status into an answer: its error when it failed, otherwise null.
Answer done(const Status& s) {
    if (!s) return fail(s.error());
    return json(nullptr);
}
}  // namespace

void wire_shell(CommandTable& table) {
    // Runs on the blocking pool. "title" is decoded before "body", so a call that lacks both
    // reports only "title".
    table.set_blocking("notify", [](CommandCall& call) -> Answer {
        auto title = call.arg<std::string>("title");
        if (!title) return std::move(title).take_error();
        auto body = call.arg<std::string>("body");
        if (!body) return std::move(body).take_error();
        return done(shellcmd::notify(call.app(), *title, *body));
    });
    table.set_here("app_info", [](CommandCall&) -> Answer { return json(shellcmd::app_info()); });
    table.set_here("tray_get", [](CommandCall&) -> Answer { return json(shellcmd::tray_get()); });
    table.set_here("tray_set", [](CommandCall& call) -> Answer {
        auto enabled = call.arg<bool>("enabled");
        if (!enabled) return std::move(enabled).take_error();
        return done(shellcmd::tray_set(*enabled));
    });
    table.set_here("attention", [](CommandCall& call) -> Answer {
        shellcmd::attention(call.app());
        return json(nullptr);
    });
    table.set_here("set_theme", [](CommandCall& call) -> Answer {
        auto dark = call.arg<bool>("dark");
        if (!dark) return std::move(dark).take_error();
        return done(shellcmd::set_theme(call.app(), *dark));
    });
    // Decoding "mentions" as std::uint32_t rejects anything above 4294967295 before set_unread
    // runs, so the tooltip stays as it was.
    table.set_here("set_unread", [](CommandCall& call) -> Answer {
        auto mentions = call.arg<std::uint32_t>("mentions");
        if (!mentions) return std::move(mentions).take_error();
        auto unread = call.arg<bool>("unread");
        if (!unread) return std::move(unread).take_error();
        shellcmd::set_unread(call.app(), *mentions, *unread);
        return json(nullptr);
    });
    // session_get takes no arguments; it answers an object holding a token and a resume value.
    table.set_blocking(
        "session_get", [](CommandCall&) -> Answer { return json(shellcmd::session_get()); }, kSessionLane);
    table.set_blocking(
        "session_put",
        [](CommandCall& call) -> Answer {
            // A null token decodes to an empty optional, while a number fails with a type error.
            auto token = call.arg<std::optional<std::string>>("token");
            if (!token) return std::move(token).take_error();
            shellcmd::session_put(*token);
            return json(nullptr);
        },
        kSessionLane);
    table.set_here("autostart_get", [](CommandCall& call) -> Answer { return json(shellcmd::autostart_get(call.app())); });
    // The answer is the state that autostart_set reports after the change, not simply the value
    // that was asked for.
    table.set_here("autostart_set", [](CommandCall& call) -> Answer {
        auto enabled = call.arg<bool>("enabled");
        if (!enabled) return std::move(enabled).take_error();
        auto state = shellcmd::autostart_set(call.app(), *enabled);
        if (!state) return std::move(state).take_error();
        return json(*state);
    });
    // Both are answered at once from the app handle, with no argument decoding.
    table.set_here("window_active", [](CommandCall& call) -> Answer { return json(shellcmd::window_active(call.app())); });
    table.set_here("snap_layout", [](CommandCall& call) -> Answer { return json(shellcmd::snap_layout(call.app())); });
}

}  // namespace quorl::app

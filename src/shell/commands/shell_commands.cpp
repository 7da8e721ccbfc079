/*
 * Serves the web client's shell commands by forwarding to the AppHandle, the settings file, the
 * stored session and the endpoint slots. Every settings change loads the whole Settings record,
 * changes one field and saves it all back, so fields saved earlier are kept. Window-related calls
 * treat a main_window_handle of 0 as "no window" and then skip the desktop call. The resume value
 * is read and cleared under the slot's lock, so only one caller can receive it.
 */
#include "shell/commands/shell_commands.h"

#include "shell/description/app_identity.h"
#include "connect/endpoint/endpoint.h"
#include "connect/endpoint/endpoint_slots.h"
#include "platform/crypto/base64.h"
#include "shell/session/session.h"
#include "shell/settings/settings.h"

namespace quorl::shellcmd {

Status notify(AppHandle& app, const std::string& title, const std::string& body) { return app.notify(title, body); }

// Each decoded byte becomes two upper-case hex digits, high half then low, with ':' between bytes.
// A 32-byte pin gives 32 × 2 digits plus 31 separators, 95 characters. An empty pin or a failed
// decode gives the empty string.
std::string fingerprint_of_pin(const std::string& pin) {
    if (pin.empty()) return {};
    auto bytes = crypto::base64_decode(pin);
    if (!bytes) return {};
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes->size(); ++i) {
        if (i) out.push_back(':');
        out.push_back(digits[(*bytes)[i] >> 4]);
        out.push_back(digits[(*bytes)[i] & 15]);
    }
    return out;
}

// ordered_json keeps insertion order, so dump() always lists the keys in the order written here.
// "pinned" depends only on the pin being non-empty, so an undecodable pin reports pinned true with
// an empty fingerprint.
OrderedJson app_info() {
    const std::string pin = endpoint::current_pin();
    OrderedJson info = OrderedJson::object();
    info["version"] = std::string(kAppVersion.text);
    info["fingerprint"] = fingerprint_of_pin(pin);
    info["pinned"] = !pin.empty();
    info["desktop"] = true;
    info["endpoint"] = endpoint::current_endpoint().id;
    return info;
}

bool tray_get() { return load_settings().close_to_tray; }

Status tray_set(bool enabled) {
    Settings settings = load_settings();
    settings.close_to_tray = enabled;
    return save_settings(settings);
}

void attention(AppHandle& app) {
    const std::uint64_t window = app.main_window_handle();
    if (window == 0) return;
    if (app.foreground_window() != window) app.request_attention();
}

Status set_theme(AppHandle& app, bool dark) {
    Settings settings = load_settings();
    // When the stored value already matches, the function returns before saving, so no file is
    // written and the window is left alone.
    if (settings.light == !dark) return {};
    settings.light = !dark;
    if (Status saved = save_settings(settings); !saved) return saved;
    // The setting is saved before this check, so without a window the theme still changes for the
    // next start.
    if (app.main_window_handle() == 0) return {};
    app.set_theme(!dark);
    return {};
}

std::string unread_tooltip(std::uint32_t mentions, bool unread) {
    if (mentions > 0) return "Quorl — упоминаний: " + std::to_string(mentions);
    if (unread) return "Quorl — есть непрочитанное";
    return "Quorl";
}

void set_unread(AppHandle& app, std::uint32_t mentions, bool unread) {
    app.set_tray_tooltip(unread_tooltip(mentions, unread));
}

OrderedJson session_get() {
    const std::optional<std::string> token = read_session();
    OrderedJson answer = OrderedJson::object();
    answer["token"] = token ? OrderedJson(*token) : OrderedJson(nullptr);
    {
        // The slot is read and reset while its lock is held, so two concurrent calls cannot both
        // receive the same resume value. The block releases the lock before returning.
        auto slot = endpoint::lock_resume_slot();
        answer["resume"] = slot.value() ? OrderedJson(*slot.value()) : OrderedJson(nullptr);
        slot.value().reset();
    }
    return answer;
}

void session_put(const std::optional<std::string>& token) { put_session(token); }

bool autostart_get(AppHandle& app) {
    // A query that gives no value counts as off.
    auto on = app.autostart_enabled();
    return on ? *on : false;
}

Result<bool> autostart_set(AppHandle& app, bool enabled) {
    // After a successful change, the answer is read back from the facility instead of echoing
    // enabled.
    if (Status changed = app.set_autostart(enabled); !changed) return std::move(changed).take_error();
    return autostart_get(app);
}

bool window_active(AppHandle& app) {
    const std::uint64_t window = app.main_window_handle();
    return window != 0 && window == app.foreground_window();
}

bool snap_layout(AppHandle&) { return false; }

}  // namespace quorl::shellcmd

// The web client's commands for the desktop shell itself: notification, attention, theme, tray
// tooltip and close-to-tray, start with the session, the stored login, the application facts,
// the foreground state and the snap-layout shortcut. Every call reads the settings and session
// files afresh. notify, session_get and session_put wait on the desktop's services (D-Bus, the
// keyring): the dispatcher runs them off the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "platform/app_handle/app_handle.h"

namespace quorl::shellcmd {

using OrderedJson = nlohmann::ordered_json;

// Shows a system notification; fails with the notification service's text.
Status notify(AppHandle& app, const std::string& title, const std::string& body);

// {"version","fingerprint","pinned","desktop","endpoint"}.
OrderedJson app_info();

// The pin as upper-case hexadecimal byte pairs joined by ':'; empty for an empty pin or one that
// is not canonical padded Base64.
std::string fingerprint_of_pin(const std::string& pin);

bool tray_get();
Status tray_set(bool enabled);  // fails with the settings save text

// Asks for the user's attention (urgency hint) when the main window is not the active window.
void attention(AppHandle& app);

// Stores the theme and recolours the main window's background; nothing at all happens when the
// stored theme already is the requested one. Fails with the settings save text.
Status set_theme(AppHandle& app, bool dark);

// "Quorl — упоминаний: N" when mentions > 0, "Quorl — есть непрочитанное" when unread, else "Quorl".
std::string unread_tooltip(std::uint32_t mentions, bool unread);
void set_unread(AppHandle& app, std::uint32_t mentions, bool unread);

// {"token": stored token or null, "resume": the value waiting after an endpoint switch or null};
// the resume value is taken out, so it is delivered once.
OrderedJson session_get();
void session_put(const std::optional<std::string>& token);

bool autostart_get(AppHandle& app);
// The state after the change; fails with the facility's text.
Result<bool> autostart_set(AppHandle& app, bool enabled);

// Whether the main window exists and is the desktop's active window.
bool window_active(AppHandle& app);

// The snap-layout shortcut: this desktop has no such chord, so nothing is sent and the answer is
// false.
bool snap_layout(AppHandle& app);

}  // namespace quorl::shellcmd

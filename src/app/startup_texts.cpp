/*
 * Builds the start-up texts: the browser argument line, the list of pinned authorities, and the
 * capability JSON that grants the endpoints' pages the program's permissions. The capability is
 * assembled by hand from quoted strings. Its URL patterns are derived from the endpoint URLs, and
 * any that are not valid patterns are dropped.
 */
#include "app/startup_texts.h"

#include "connect/tls_config/endpoint_url.h"
#include "core/json_text.h"
#include "core/text.h"
#include "platform/shell/authority.h"

namespace quorl::app {

// Accepts one leading '+' followed by digits only; for example "+8080" gives 8080, while "", "+",
// "-1" and "8a" give nullopt.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint32_t(c - '0');
        // Checked after each digit, so the value never goes past 655359 and cannot overflow;
        // "70000" fails at its fifth digit.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::string browser_args(const std::vector<std::string>& pins, std::optional<std::uint16_t> cdp_port,
                         bool test_media) {
    std::string out =
        "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";
    // With no pins the flag is still written, with an empty list.
    out += " --ignore-certificate-errors-spki-list=";
    for (std::size_t i = 0; i < pins.size(); ++i) {
        if (i) out += ',';
        out += pins[i];
    }
    if (cdp_port) out += " --remote-debugging-port=" + std::to_string(*cdp_port);
    if (test_media) out += " --use-fake-ui-for-media-stream --use-fake-device-for-media-stream";
    return out;
}

std::vector<std::string> pinned_authorities(const std::vector<endpoint::Endpoint>& endpoints) {
    std::vector<std::string> out;
    for (const auto& e : endpoints)
        if (e.pin) out.push_back(ascii_lower(tls_config::url_authority(e.url)));
    return out;
}

const std::vector<std::string>& server_permissions() {
    // Permissions for the window commands and for most program commands; allow-connect is absent,
    // so the service pages cannot call connect.
    static const std::vector<std::string> list{
        "core:event:default", "allow-notify", "allow-attention", "allow-set-unread", "allow-ptt-set-key",
        "allow-hotkeys-set", "allow-set-theme", "allow-app-info", "allow-autostart-get", "allow-autostart-set",
        "allow-tray-get", "allow-tray-set", "allow-screen-sources", "allow-screen-start", "allow-screen-stop",
        "allow-screen-update", "allow-screen-audio", "allow-update-status", "allow-update-check",
        "allow-update-install", "allow-session-get", "allow-session-put", "allow-endpoint-failover",
        "allow-endpoints", "allow-endpoint-prefer", "core:window:allow-minimize",
        "core:window:allow-toggle-maximize", "core:window:allow-close", "core:window:allow-start-dragging",
        "core:window:allow-internal-toggle-maximize", "core:window:allow-is-maximized",
        "core:window:allow-is-decorated", "allow-snap-layout", "allow-window-active", "allow-games-set-catalog",
        "allow-games-get", "allow-games-set", "allow-games-running", "allow-games-add-custom",
        "allow-games-remove-custom", "allow-games-dota-gsi"};
    return list;
}

std::vector<std::string> server_url_patterns(const std::vector<std::string>& endpoint_urls) {
    std::vector<std::string> patterns;
    for (const auto& url : endpoint_urls)
        if (std::string pattern = url + "/*"; shell::is_url_pattern(pattern)) patterns.push_back(std::move(pattern));
    return patterns;
}

std::optional<std::string> server_capability_text(const std::vector<std::string>& endpoint_urls) {
    auto quoted = [](const std::string& s) {
        // Dumps each string as a JSON string literal, replacing invalid UTF-8 bytes instead of
        // throwing.
        return quorl::json(s).dump(-1, ' ', false, quorl::json::error_handler_t::replace);
    };
    const std::vector<std::string> patterns = server_url_patterns(endpoint_urls);
    if (patterns.empty()) return std::nullopt;
    std::string urls;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (i) urls += ',';
        urls += quoted(patterns[i]);
    }
    std::string perms;
    for (std::size_t i = 0; i < server_permissions().size(); ++i) {
        if (i) perms += ',';
        perms += quoted(server_permissions()[i]);
    }
    // The capability is identified as server and applies only to the window labeled main.
    return "{\"identifier\":\"server\",\"windows\":[\"main\"],\"remote\":{\"urls\":[" + urls +
           "]},\"permissions\":[" + perms + "]}";
}

}  // namespace quorl::app

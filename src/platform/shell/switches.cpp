#include "platform/shell/switches.h"

namespace quorl::shell {
namespace {

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    while (!s.empty()) {
        auto at = s.find(sep);
        std::string_view part = s.substr(0, at);
        if (!part.empty()) out.push_back(part);
        if (at == std::string_view::npos) break;
        s.remove_prefix(at + 1);
    }
    return out;
}

std::optional<std::uint16_t> port_of(std::string_view v) {
    if (v.empty() || v.size() > 5) return std::nullopt;
    unsigned n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + unsigned(c - '0');
    }
    if (n > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(n);
}

}  // namespace

WebviewSwitches parse_webview_switches(std::string_view text) {
    WebviewSwitches out;
    for (std::string_view sw : split(text, ' ')) {
        std::string_view name = sw, value;
        bool has_value = false;
        if (auto eq = sw.find('='); eq != std::string_view::npos) {
            name = sw.substr(0, eq);
            value = sw.substr(eq + 1);
            has_value = true;
        }
        if (name == "--autoplay-policy" && value == "no-user-gesture-required") {
            out.autoplay_without_gesture = true;
        } else if (name == "--ignore-certificate-errors-spki-list" && has_value) {
            for (auto pin : split(value, ',')) out.spki_pins.emplace_back(pin);
        } else if (name == "--remote-debugging-port" && port_of(value)) {
            out.inspector_port = port_of(value);
        } else if (name == "--use-fake-ui-for-media-stream" && !has_value) {
            out.media_requests_granted = true;
        } else if (name == "--use-fake-device-for-media-stream" && !has_value) {
            out.mock_media_devices = true;
        } else {
            out.ignored.emplace_back(sw);
        }
    }
    return out;
}

std::vector<std::string> engine_switches(const WebviewSwitches& switches) {
    // Every site in a renderer process of its own: a frame of another site inside the service's
    // page (an embed, an ad, a link preview) that took over its renderer would otherwise run as
    // the service's page, whose origin is what the window's call channel trusts.
    std::vector<std::string> out{"--site-per-process"};
    if (switches.autoplay_without_gesture) out.emplace_back("--autoplay-policy=no-user-gesture-required");
    if (switches.inspector_port) out.push_back("--remote-debugging-port=" + std::to_string(*switches.inspector_port));
    if (switches.mock_media_devices) out.emplace_back("--use-fake-device-for-media-stream");
    return out;
}

std::vector<std::string> relay_switches(std::uint16_t port) {
    // wss follows the https rule. Without "<-loopback>" the engine would go straight to loopback
    // addresses, endpoints on them included.
    return {"--proxy-server=https=127.0.0.1:" + std::to_string(port), "--proxy-bypass-list=<-loopback>"};
}

}  // namespace quorl::shell

#include "platform/shell/switches.h"

#include <algorithm>

#include "core/text.h"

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

constexpr std::string_view kCertificateList = "ignore-certificate-errors-spki-list";
constexpr std::string_view kDisabledFeatures = "disable-features";
// The spare renderer: with strict site isolation the engine keeps a renderer process started in
// reserve for the next site, about 50 MiB, though the service's page is one site.
constexpr std::string_view kSpareRenderer = "SpareRendererForSitePerProcess";

// Switches whose value is a comma-separated list, which the engine reads from their last place
// only: when we give one, the user's items go into ours.
constexpr std::string_view kListSwitches[] = {kCertificateList, kDisabledFeatures};

// The engine's proxy switches. Its own ranking: no proxy server, then a PAC script, then
// auto-detection, then a proxy server (with its bypass list), whatever their places.
constexpr std::string_view kProxySwitches[] = {"no-proxy-server", "proxy-pac-url", "proxy-auto-detect",
                                               "proxy-server", "proxy-bypass-list"};

// One argument of the engine's switch text: as written, and as the engine reads it (quotes gone).
struct Argument {
    std::string_view written;
    std::string read;
};

struct Arguments {
    std::vector<Argument> list;
    bool open_quote = false;  // the text ends inside quotes
};

// The arguments of the text as the engine splits it: at spaces outside quotes.
Arguments arguments_of(std::string_view text) {
    Arguments out;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        const std::size_t start = at;
        bool quoted = false;
        std::string read;
        for (; at < text.size() && (quoted || text[at] != ' '); ++at) {
            if (text[at] == '"') quoted = !quoted;
            else read += text[at];
        }
        out.list.push_back({text.substr(start, at - start), std::move(read)});
        out.open_quote = quoted;
    }
    return out;
}

// The engine reads an argument without the white space around it.
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

std::string_view trimmed(std::string_view arg) {
    const auto first = arg.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    return arg.substr(first, arg.find_last_not_of(kWhiteSpace) - first + 1);
}

// A switch as the engine reads an argument: "--" or "-" before its name, its value after the
// first "=". Names are compared as written (the engine's are lower case, and on Linux it does not
// fold case).
struct Switch {
    std::string_view name;
    std::optional<std::string_view> value;
};

std::optional<Switch> switch_of(std::string_view arg) {
    arg = trimmed(arg);
    if (arg.starts_with("--")) arg.remove_prefix(2);
    else if (arg.starts_with("-")) arg.remove_prefix(1);
    else return std::nullopt;
    if (arg.empty()) return std::nullopt;
    const auto eq = arg.find('=');
    if (eq == std::string_view::npos) return Switch{arg, std::nullopt};
    return Switch{arg.substr(0, eq), arg.substr(eq + 1)};
}

// After a bare "--" the engine reads every argument as a plain one.
bool ends_switches(std::string_view arg) { return trimmed(arg) == "--"; }

bool is_proxy_switch(std::string_view arg) {
    const auto sw = switch_of(arg);
    return sw && std::ranges::find(kProxySwitches, sw->name) != std::end(kProxySwitches);
}

// The items of an argument that is the list switch `name`; none when it is another argument.
std::optional<std::vector<std::string>> list_items(std::string_view arg, std::string_view name) {
    const auto sw = switch_of(arg);
    if (!sw || sw->name != name) return std::nullopt;
    std::vector<std::string> items;
    if (sw->value)
        for (auto item : split(*sw->value, ',')) items.emplace_back(item);
    return items;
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
    // No renderer is kept in reserve for a site to come: frames of other sites are rare in the
    // service's page, and each still gets a process of its own when it comes.
    std::vector<std::string> out{"--site-per-process", "--" + std::string(kDisabledFeatures) + "=" + std::string(kSpareRenderer)};
    if (switches.autoplay_without_gesture) out.emplace_back("--autoplay-policy=no-user-gesture-required");
    if (switches.inspector_port) out.push_back("--remote-debugging-port=" + std::to_string(*switches.inspector_port));
    if (switches.mock_media_devices) out.emplace_back("--use-fake-device-for-media-stream");
    return out;
}

std::vector<std::string> relay_switches(std::uint16_t port, std::string_view certificate_pin) {
    // wss follows the https rule. Without "<-loopback>" the engine would go straight to loopback
    // addresses, endpoints on them included. The engine trusts the listed key for every host and
    // wherever it stands in a chain: sound only for a key made afresh for each run, held in the
    // program's memory alone and shown only for a pinned endpoint after its server showed a pinned
    // key (pin_relay.h), never for a server's key.
    return {"--proxy-server=https=127.0.0.1:" + std::to_string(port), "--proxy-bypass-list=<-loopback>",
            "--" + std::string(kCertificateList) + "=" + std::string(certificate_pin)};
}

EngineFlagText engine_flag_text(std::string_view given, const std::vector<std::string>& ours) {
    struct List {
        std::string_view name;
        bool ours = false;               // we give it: the user's and ours become one
        std::vector<std::string> items;  // the user's last one's, then ours
    };
    std::vector<List> lists;
    for (const auto name : kListSwitches)
        lists.push_back({name, std::ranges::any_of(ours, [&](const std::string& sw) { return list_items(sw, name).has_value(); }), {}});
    const bool ours_set_proxy = std::ranges::any_of(ours, [](const std::string& sw) { return is_proxy_switch(sw); });

    EngineFlagText out;
    auto add = [&out](std::string_view arg) { out.text += (out.text.empty() ? "" : " ") + std::string(arg); };
    auto args = arguments_of(given);
    if (args.open_quote) {
        out.open_quote = true;
        args.list.clear();
    }
    for (const auto& arg : args.list) {
        if (!out.after_end_of_switches.empty() || ends_switches(arg.read)) {
            out.after_end_of_switches.emplace_back(arg.written);
            continue;
        }
        if (ours_set_proxy && is_proxy_switch(arg.read)) {
            out.proxy_switches.emplace_back(arg.written);
            continue;
        }
        bool merged = false;
        for (auto& list : lists) {
            if (!list.ours) continue;
            // The engine ignores every one before the last.
            if (auto items = list_items(arg.read, list.name)) {
                list.items = std::move(*items);
                merged = true;
            }
        }
        if (!merged) add(arg.written);
    }
    for (const auto& sw : ours) {
        bool merged = false;
        for (auto& list : lists) {
            auto items = list_items(sw, list.name);
            if (!items) continue;
            merged = true;
            for (auto& item : *items)
                if (std::ranges::find(list.items, item) == list.items.end()) list.items.push_back(std::move(item));
        }
        if (!merged) add(sw);
    }
    for (const auto& list : lists) {
        if (!list.ours) continue;
        add("--" + std::string(list.name) + "=" + join(list.items, ","));
    }
    return out;
}

}  // namespace quorl::shell

// The webview's browser-argument text, read into what the window does with it.
//
//   --autoplay-policy=no-user-gesture-required   media may play without a user gesture
//   --ignore-certificate-errors-spki-list=P,...  a server certificate that fails the normal
//                                                check is accepted when the key of the server's
//                                                own certificate is listed (the window decides)
//   --remote-debugging-port=N                    the engine's DevTools server on 127.0.0.1:N
//   --use-fake-ui-for-media-stream               camera/microphone also granted to the start page
//                                                (endpoint pages always are, other origins never)
//   --use-fake-device-for-media-stream           fake capture devices instead of real ones
// Other switches are kept only for diagnostics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::shell {

struct WebviewSwitches {
    bool autoplay_without_gesture = false;
    std::vector<std::string> spki_pins;
    std::optional<std::uint16_t> inspector_port;
    bool media_requests_granted = false;
    bool mock_media_devices = false;
    std::vector<std::string> ignored;
};

WebviewSwitches parse_webview_switches(std::string_view text);

// The switches the engine itself gets: strict site isolation always (with no renderer process
// kept in reserve for a site to come), then the autoplay policy, the DevTools port and the fake
// devices when the text has them. The certificate list stays with the window: the engine would accept a chain that merely carries a pinned certificate among its
// issuers. Nor does the engine get the fake-UI switch, which grants every device request without
// asking the window: the window answers them itself, test mode included.
std::vector<std::string> engine_switches(const WebviewSwitches& switches);

// The switches that send the engine's https and wss connections (loopback ones included) through
// the relay listening on 127.0.0.1:`port` (plain http goes direct), and that make the engine trust
// the relay's own key, `certificate_pin` (PinRelay::certificate_pin says why that is sound), as
// valid. A certificate the window accepted despite an error would leave the page without the disk
// cache and without service workers.
std::vector<std::string> relay_switches(std::uint16_t port, std::string_view certificate_pin);

// The engine's switch text, and what of the user's text was left out of it.
struct EngineFlagText {
    std::string text;
    // The user's text has a quote left open: the engine would read everything after it, our own
    // switches included, as one argument. None of the user's text is given.
    bool open_quote = false;
    // The user's proxy switches, as written, left out because ours set the proxy.
    std::vector<std::string> proxy_switches;
    // The user's bare "--" and every argument after it, as written: the engine reads every
    // argument after a bare "--" as a plain one, not a switch, our own included.
    std::vector<std::string> after_end_of_switches;
};

// The engine's switch text: `given` (what the user set in the engine's own environment variable,
// read as the engine reads it: split at spaces, quotes grouping) followed by `ours`. The engine
// reads a switch given twice from its last place, so when `ours` has a certificate list or a list
// of disabled features, the user's is taken out and its items go into ours, before our own: the
// user's keys stay trusted and his features off as he asked, and ours hold whatever he gave.
// When `ours` sets the proxy (the relay), every proxy switch of the user's is left out: the
// engine ranks a direct connection, a PAC script and auto-detection above a proxy server,
// wherever each stands. A text the engine would split otherwise than here (a quote left open) is
// not given at all, nor a bare "--" and what follows it: either would turn our switches into
// something else.
EngineFlagText engine_flag_text(std::string_view given, const std::vector<std::string>& ours);

}  // namespace quorl::shell

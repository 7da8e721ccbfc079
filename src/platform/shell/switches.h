// The webview's browser-argument text, read into the WebKit settings that do the same job.
//
//   --autoplay-policy=no-user-gesture-required   media may play without a user gesture
//   --ignore-certificate-errors-spki-list=P,...  a server certificate that fails the normal
//                                                check is accepted when a key pin is listed
//   --remote-debugging-port=N                    WebKit's inspector server on 127.0.0.1:N
//   --use-fake-ui-for-media-stream               camera/microphone also granted to the start page
//                                                (endpoint pages always are, other origins never)
//   --use-fake-device-for-media-stream           mock capture devices instead of real ones
// Other switches have no WebKit equivalent and are kept only for diagnostics.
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

}  // namespace quorl::shell

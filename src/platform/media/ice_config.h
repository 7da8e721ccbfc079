// ICE servers in the form webrtcbin takes them: one STUN server ("stun://host:port") and any
// number of TURN servers ("turn(s)://user:pass@host:port?transport=..."), user name and password
// percent-escaped (TURN REST user names hold ':').
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::media {

struct IceServer {
    std::vector<std::string> urls;  // "stun:host:port", "turn:host:port?transport=udp", "turns:..."
    std::string username;
    std::string credential;
};

struct WebrtcbinIce {
    std::optional<std::string> stun_server;  // webrtcbin holds one: the first STUN URL given
    std::vector<std::string> turn_servers;
};

// Every byte but the unreserved ones (letters, digits, "-._~") as %XX.
std::string percent_escape(std::string_view text);

// The servers' URLs converted in order; URLs of other schemes are skipped.
WebrtcbinIce webrtcbin_ice(const std::vector<IceServer>& servers);

}  // namespace quorl::media

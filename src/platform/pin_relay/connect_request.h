// The engine's request to the relay: "CONNECT host:port HTTP/1.1" with the relay's credentials in
// a Proxy-Authorization line. Every local user can reach a loopback port, so the relay carries
// nothing for a request without them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorl::pin_relay {

// A request head longer than this is refused.
inline constexpr std::size_t max_head_bytes = 8192;

// The Proxy-Authorization value that the relay's user and password make ("Basic " and the Base64
// of "user:password").
std::string basic_credentials(std::string_view user, std::string_view password);

// The offset just past the blank line that ends the head in `bytes`; none while it has not come.
std::optional<std::size_t> head_end(std::string_view bytes);

struct ConnectRequest {
    enum class Verdict {
        tunnel,        // authorised CONNECT to `authority`
        unauthorised,  // no or other credentials: 407, whatever was asked
        bad_request,   // not a CONNECT, or no host and port in it: 400
    } verdict = Verdict::bad_request;
    std::string authority;  // "host:port", the host in lower case (an IPv6 address in brackets)
    std::string host;       // the host alone, without brackets
    std::string port;
};

// Judges a whole head (without the blank line's end or with it). `credentials` is what
// basic_credentials gave; it is compared in constant time. Credentials are judged before
// anything else, so that a stranger learns nothing of what the relay would do.
ConnectRequest judge_connect_head(std::string_view head, std::string_view credentials);

}  // namespace quorl::pin_relay

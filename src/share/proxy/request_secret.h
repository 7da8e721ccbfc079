// The proxy serves only the share's own media client: that client is given a URL whose first path
// segment is a secret of the listener, and every request line must carry it. The secret never
// goes further: the server sees the path the client asked for behind it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorl::share_proxy {

// A fresh secret from the system's random source: 256 bits as lower-case hexadecimal text, which
// needs no escaping in a URL path.
Result<std::string> new_request_secret();

// `line` is a request line without its CR LF, such as "GET /<secret>/rtc?x HTTP/1.1". When its
// target begins with '/', the secret and then '/', '?' or a blank, answers the line with "/" and
// the secret taken out ("GET /rtc?x HTTP/1.1"; "GET /<secret>?x ..." becomes "GET /?x ...").
// Otherwise nothing. The secret is compared in constant time.
std::optional<std::string> admit_request_line(std::string_view line, std::string_view secret);

}  // namespace quorl::share_proxy

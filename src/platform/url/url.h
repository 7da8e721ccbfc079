// URL parsing (GLib's RFC 3986 parser).
#pragma once

#include <string_view>

namespace quorl::url {

// True when `text` parses as an absolute URL; for http and https it must also name a host.
bool is_absolute_url(std::string_view text);

}  // namespace quorl::url

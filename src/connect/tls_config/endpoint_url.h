// The connect address and the TLS server name of an endpoint URL ("https://host[:port][/path]").
#pragma once

#include <string>
#include <string_view>

namespace quorl::tls_config {

// "host:port": every leading "https://" removed, then the text cut before its first '/' (a text
// that began with no "https://" only loses its trailing '/'), then ":443" added unless the text
// after its last ':' is a valid port (0 to 65535, optional leading '+'). Never fails.
std::string url_authority(std::string_view url);

// The authority without its port: the part before its last ':'.
std::string url_host(std::string_view url);

}  // namespace quorl::tls_config

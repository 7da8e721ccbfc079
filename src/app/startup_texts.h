// The texts that the setup step gives the main window: the browser arguments and the remote
// command-permission grant of the service's endpoints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connect/endpoint/endpoint.h"

namespace quorl::app {

// A port as the environment may give it: decimal digits only, after at most one '+', value
// 0..65535 (leading zeros allowed). None otherwise.
std::optional<std::uint16_t> parse_port(std::string_view text);

// The webview's browser-argument text. `cdp_port` adds the remote-debugging switch,
// `test_media` the two fake-media switches.
std::string browser_args(const std::vector<std::string>& pins, std::optional<std::uint16_t> cdp_port,
                         bool test_media);

// "host:port" of each pinned endpoint, as the window's relay names them: the host in lower case,
// the port always written (443 when the URL has none).
std::vector<std::string> pinned_authorities(const std::vector<endpoint::Endpoint>& endpoints);

// The permissions that the service's own pages hold, in order.
const std::vector<std::string>& server_permissions();

// The remote patterns of the service's pages: each endpoint URL followed by "/*", in list order,
// leaving out every URL that cannot be read as a pattern (no host, a port that is not a plain
// number up to 65535, ...). Such an endpoint is still probed like the others; its pages simply
// hold no commands.
std::vector<std::string> server_url_patterns(const std::vector<std::string>& endpoint_urls);

// The capability "server" for the endpoint URLs: window "main", the patterns of
// server_url_patterns as remote patterns, and server_permissions(). Each pattern is written as a
// proper JSON string, so a URL holding '"' or '\' stays one pattern. None when no URL gives a
// pattern: a grant without remote patterns would be read as one for the local pages.
std::optional<std::string> server_capability_text(const std::vector<std::string>& endpoint_urls);

}  // namespace quorl::app

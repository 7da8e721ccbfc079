// The name a TLS client expects its server to prove: a DNS name or an IP address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorl::tls {

struct ServerName {
    std::string text;    // the DNS name as given, or the IP address as written
    bool is_ip = false;  // checked against the certificate's IP addresses, never sent as SNI

    bool operator==(const ServerName&) const = default;
};

// `host` as a server name: an IPv4 address (dotted decimal), an IPv6 address (without brackets),
// or a DNS name made of labels of letters, digits, '-' and '_' (no label empty, longer than 63
// bytes or starting or ending with '-'; the last label not all digits; at most 253 bytes; one
// trailing dot allowed). Anything else is no server name.
std::optional<ServerName> parse_server_name(std::string_view host);

}  // namespace quorl::tls

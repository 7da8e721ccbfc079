/*
 * Classifies a host string as an IP address literal or a DNS name and rejects anything else; the
 * resulting is_ip flag decides SNI and the kind of certificate name matched elsewhere.
 */
#include "platform/tls/server_name.h"

#include <arpa/inet.h>

namespace quorl::tls {
namespace {

bool is_ip_address(const std::string& s) {
    unsigned char buf[16];
    return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

// The underscore is accepted along with letters.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks label by label: each label has 1 to 63 letters, digits, underscores or hyphens and
// neither starts nor ends with a hyphen, and one trailing dot is allowed. For example, "a-.b"
// fails at the dot after the hyphen, and "example.123" fails on its all-digit last label.
bool is_dns_name(std::string_view s) {
    if (s.empty() || s.size() > 253) return false;
    if (s.back() == '.') s.remove_suffix(1);
    if (s.empty()) return false;
    std::size_t label_len = 0;
    bool label_numeric = true;
    char prev = '.';
    for (char c : s) {
        if (c == '.') {
            if (label_len == 0 || prev == '-') return false;
            label_len = 0;
            label_numeric = true;
        } else {
            if (c == '-') {
                if (label_len == 0) return false;
                label_numeric = false;
            } else if (is_alpha(c)) {
                label_numeric = false;
            } else if (!is_digit(c)) {
                return false;
            }
            if (++label_len > 63) return false;
        }
        prev = c;
    }
    // An all-digit last label would make "1.2.3" look like an address it is not.
    return prev != '-' && !label_numeric;
}

}  // namespace

std::optional<ServerName> parse_server_name(std::string_view host) {
    std::string text(host);
    // An embedded NUL would cut the name short at c_str() in inet_pton and in SNI, so such a name
    // is refused.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    // Address literals are tested first, as IPv4 and then IPv6 text.
    if (is_ip_address(text)) return ServerName{std::move(text), true};
    if (is_dns_name(text)) return ServerName{std::move(text), false};
    return std::nullopt;
}

}  // namespace quorl::tls

/*
 * Reads and judges the head of the engine's CONNECT request. Credentials are checked first: every
 * header line named Proxy-Authorization has its trimmed value compared in constant time with the
 * expected value. Only then is the request line parsed as "CONNECT host:port HTTP/1.x", accepting
 * a bracketed IPv6 host, to fill in the host, port and authority. head_end finds where the head
 * stops in the bytes read so far, and basic_credentials builds the value the header must carry.
 */
#include "platform/pin_relay/connect_request.h"

#include "core/text.h"
#include "platform/crypto/base64.h"
#include "platform/crypto/compare.h"

namespace quorl::pin_relay {
namespace {

// Only spaces and tabs are stripped, from both ends: "  Basic abc\t" becomes "Basic abc".
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The scan starts after the first CRLF, so the request line is never read as a header; a head
// without CRLF yields false.
bool credentials_given(std::string_view head, std::string_view credentials) {
    bool found = false;
    std::size_t at = head.find("\r\n");
    // The loop stops when the CRLF found is the head's last two bytes, or when the last line has
    // no CRLF: then end is npos, the line runs to the end, and at becomes npos.
    while (at != std::string_view::npos && at + 2 < head.size()) {
        const std::size_t start = at + 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, end == std::string_view::npos ? end : end - start);
        const std::size_t colon = line.find(':');
        // The header name is compared case-insensitively but not trimmed, so a blank before the
        // colon keeps a line from matching.
        if (colon != std::string_view::npos && ascii_lower(line.substr(0, colon)) == "proxy-authorization") {
            const std::string_view value = trim_blanks(line.substr(colon + 1));
            // Every line is compared, so that the time taken does not tell which one was close.
            found = crypto::constant_time_equal(as_bytes(value), as_bytes(credentials)) || found;
        }
        at = end;
    }
    return found;
}

// At most five digits (no sign), at most 65535.
bool is_port(std::string_view s) {
    // The length and sign checks come before parse_port, so "+80" and "000080" are refused
    // whatever parse_port accepts.
    return !s.empty() && s.size() <= 5 && s.front() != '+' && parse_port(s).has_value();
}

}  // namespace

// User "u" and password "p" give "Basic dTpw", the Base64 of "u:p".
std::string basic_credentials(std::string_view user, std::string_view password) {
    const std::string pair = std::string(user) + ":" + std::string(password);
    return "Basic " + crypto::base64_encode(as_bytes(pair));
}

std::optional<std::size_t> head_end(std::string_view bytes) {
    const auto at = bytes.find("\r\n\r\n");
    if (at == std::string_view::npos) return std::nullopt;
    // The offset counts the four terminator bytes: for "X\r\n\r\nY" the blank line starts at 1 and
    // 5 is returned, the index of "Y".
    return at + 4;
}

ConnectRequest judge_connect_head(std::string_view head, std::string_view credentials) {
    ConnectRequest out;
    // Empty expected credentials count as not given, so no head gets past this check.
    if (credentials.empty() || !credentials_given(head, credentials)) {
        out.verdict = ConnectRequest::Verdict::unauthorised;
        return out;
    }
    // "CONNECT " target " HTTP/1.x"
    const std::string_view line = head.substr(0, head.find("\r\n"));
    constexpr std::string_view method = "CONNECT ";
    // The method match is case-sensitive and needs exactly one space.
    if (line.substr(0, method.size()) != method) return out;
    const std::string_view rest = line.substr(method.size());
    const std::size_t blank = rest.find(' ');
    // Only "HTTP/1." is checked; any minor version passes.
    if (blank == std::string_view::npos || rest.substr(blank + 1).substr(0, 7) != "HTTP/1.") return out;
    const std::string_view target = rest.substr(0, blank);
    // The last colon splits off the port: "[::1]:443" gives host "[::1]" and port "443"; a colon
    // at 0 means an empty host.
    const std::size_t colon = target.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || !is_port(target.substr(colon + 1))) return out;
    std::string_view host = target.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return out;
        host = host.substr(1, host.size() - 2);
    } else if (host.find_first_of("[]:") != std::string_view::npos) {
        return out;
    }
    out.verdict = ConnectRequest::Verdict::tunnel;
    out.host = ascii_lower(host);
    out.port = std::string(target.substr(colon + 1));
    // Brackets come back only when the host had them, i.e. the lengths differ: "[::1]:443" stays
    // "[::1]:443", "Example.com:443" becomes "example.com:443".
    out.authority = (host.size() == target.substr(0, colon).size() ? out.host : "[" + out.host + "]") + ":" + out.port;
    return out;
}

}  // namespace quorl::pin_relay

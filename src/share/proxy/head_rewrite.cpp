/*
 * Finds the end of an HTTP request head and rebuilds the head line by line. Each Host header after
 * the request line is replaced with one carrying the given value, and every other byte is copied
 * unchanged.
 */
#include "share/proxy/head_rewrite.h"

#include "core/text.h"

namespace quorl::share_proxy {
namespace {

constexpr std::string_view crlf = "\r\n";

bool is_host_line(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    // White_Space trimming works on the raw bytes: invalid UTF-8 is never white space, and a
    // name holding it is not "host" either way.
    return ascii_iequals(trim_unicode_space(line.substr(0, colon)), "host");
}

}  // namespace

std::optional<std::size_t> find_head_end(std::string_view buffer) {
    // The offset points at the CR ending the last header line. In "GET / HTTP/1.1\r\nhost:
    // x\r\n\r\nbody" it is 23, so the head ends at "x" and the final "\r\n\r\nbody" is appended
    // from the buffer.
    const auto at = buffer.find("\r\n\r\n");
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

std::string rewrite_head(std::string_view buffer, std::size_t head_end, std::string_view host_value) {
    const std::string_view head = buffer.substr(0, head_end);
    std::string out;
    out.reserve(buffer.size() + host_value.size());
    std::size_t pos = 0;
    bool first = true;
    while (true) {
        const auto end = head.find(crlf, pos);
        // The last line has no CR LF inside the head, so it takes the rest.
        const std::string_view line = head.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // Separators go only between lines, keeping the same number of line breaks.
        if (!first) out.append(crlf);
        // The request line is never rewritten, even when its text before a colon reads "host".
        if (!first && is_host_line(line)) {
            out.append("Host: ").append(host_value);
        } else {
            out.append(line);
        }
        first = false;
        if (end == std::string_view::npos) break;
        pos = end + crlf.size();
    }
    out.append(buffer.substr(head_end));
    return out;
}

}  // namespace quorl::share_proxy

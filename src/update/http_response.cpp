/*
 * http_response_body finds the CR LF CR LF that ends the head and requires the head's second word
 * to be "200". It then chooses the body length from a chunked coding (decoded in place), else a
 * Content-Length that parses, else everything after the head. Finally it erases the head and cuts
 * the buffer to that length. Each failure returns one of the texts declared in the header; a
 * non-200 status gets status_text_prefix followed by the status word.
 */
#include "update/http_response.h"

#include <algorithm>
#include <cstring>

#include "core/text.h"

namespace quorl::update {
namespace {

// Undoes a chunked coding of buf[start..end) in place: the decoded bytes end up at
// buf[start..start + result). Data only ever moves towards the front, so no copy is needed.
Result<std::size_t> decode_chunked_in_place(Bytes& buf, std::size_t start) {
    // The buffer is never resized here, so end stays the received size.
    const std::size_t end = buf.size();
    std::size_t pos = start;
    std::size_t out = start;
    while (true) {
        // A size line needs at least its CR LF.
        if (end - pos < 2) return fail(std::string(broken_response_text));
        const std::uint8_t* from = buf.data() + pos;
        const std::uint8_t* stop = buf.data() + end;
        static constexpr std::uint8_t crlf_bytes[] = {'\r', '\n'};
        // The size line runs from pos to the next CR LF.
        const auto* crlf = std::search(from, stop, std::begin(crlf_bytes), std::end(crlf_bytes));
        if (crlf == stop) return fail(std::string(broken_response_text));
        const std::size_t line_end = static_cast<std::size_t>(crlf - buf.data());

        // Chunk extensions after ';' are dropped and white space is trimmed before the hex size is
        // parsed: "1a;x=y" gives 26.
        std::string line = utf8_lossy(as_text(ByteView(from, line_end - pos)));
        std::string_view size_text = line;
        size_text = size_text.substr(0, size_text.find(';'));
        const auto size = parse_u64(trim_unicode_space(size_text), 16);
        if (!size) return fail(std::string(broken_response_text));
        // The decoded length, counted from start.
        if (*size == 0) return out - start;  // trailers and the final CR LF are not examined

        const std::size_t data = line_end + 2;
        // Compared against the bytes left, so data + size cannot overflow; data is at most end
        // because the CR LF was found before it.
        if (*size > end - data) return fail(std::string(cut_short_text));
        const std::size_t data_end = data + static_cast<std::size_t>(*size);
        // memmove because out never passes data and the regions may overlap. Example:
        // "5\r\nhello\r\n0\r\n\r\n" from start 0 copies "hello" to 0, sets out to 5 and pos to 10,
        // then the "0" line returns 5.
        std::memmove(buf.data() + out, buf.data() + data, data_end - data);
        out += data_end - data;
        // The two bytes after the data (normally CR LF) are skipped without being examined.
        if (end - data_end < 2) return fail(std::string(cut_short_text));
        pos = data_end + 2;
    }
}

}  // namespace

// Lines are split at '\n' with a trailing '\r' removed. The first line whose name matches wins,
// and later duplicates are ignored.
std::optional<std::string> find_header(std::string_view head, std::string_view name) {
    while (true) {
        const auto lf = head.find('\n');
        std::string_view line = head.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos &&
            ascii_iequals(trim_unicode_space(line.substr(0, colon)), name))
            return std::string(trim_unicode_space(line.substr(colon + 1)));
        // The last line, with no newline after it, is still examined before the loop ends.
        if (lf == std::string_view::npos) break;
        head.remove_prefix(lf + 1);
    }
    return std::nullopt;
}

Result<Bytes> http_response_body(Bytes received) {
    static constexpr std::uint8_t blank_line[] = {'\r', '\n', '\r', '\n'};
    const auto it = std::search(received.begin(), received.end(), std::begin(blank_line), std::end(blank_line));
    if (it == received.end()) return fail(std::string(incomplete_response_text));
    const std::size_t head_len = static_cast<std::size_t>(it - received.begin());
    const std::size_t body_start = head_len + 4;
    // The head is made into UTF-8 text, with invalid bytes replaced, for the text functions below.
    const std::string head = utf8_lossy(as_text(ByteView(received.data(), head_len)));

    const auto pieces = split_unicode_space(head);
    // For "HTTP/1.1 404 Not Found" the status word is "404"; a head with fewer than two words
    // compares as empty.
    const std::string_view status = pieces.size() >= 2 ? pieces[1] : std::string_view();
    if (status != "200") return fail(std::string(status_text_prefix) + std::string(status));

    std::size_t body_len = received.size() - body_start;
    // A chunked coding takes precedence over a Content-Length when both are present.
    if (auto coding = find_header(head, "transfer-encoding"); coding && ascii_iequals(*coding, "chunked")) {
        auto decoded = decode_chunked_in_place(received, body_start);
        if (!decoded) return std::move(decoded).take_error();
        body_len = *decoded;
    } else if (auto length_text = find_header(head, "content-length")) {
        // A Content-Length that does not parse is ignored, and everything after the head becomes
        // the body.
        if (auto length = parse_u64(*length_text, 10)) {
            // A longer announced length means the transfer was cut short; a shorter one drops the
            // extra bytes.
            if (*length > body_len) return fail(std::string(cut_short_text));
            body_len = static_cast<std::size_t>(*length);
        }
    }
    // Erasing the head moves the body, or the decoded chunks that sat at body_start, to the front,
    // so resize then cuts it to body_len.
    received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(body_start));
    received.resize(body_len);
    return received;
}

}  // namespace quorl::update

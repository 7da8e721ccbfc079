/*
 * Offers UTF-8 and plain-text helpers built on one decoder, sequence_at. It reports either a
 * well-formed character or the length of the bad prefix to skip. Validation, trimming, lossy
 * repair and splitting all walk the text through it, and trimming from the back first steps over
 * continuation bytes to find where the last character starts. Number parsing takes an optional
 * plus sign and then digits only, checking for overflow before each step.
 */
#include "core/text.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace quorl {
namespace {

// The well-formed character at s[i]: its byte length (1 to 4), its code point in `cp`. When there
// is none, the negated length of the maximal prefix of one (at least 1 byte). The allowed range of
// the second byte rules out overlongs, surrogates and code points above U+10FFFF.
int sequence_at(std::string_view s, std::size_t i, char32_t& cp) {
    // The caller must guarantee i < s.size().
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    int len;
    // The usual continuation range; the lead bytes below narrow it for the second byte only.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong two-byte forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        // E0 80..9F would encode code points below U+0800, which is overlong.
        if (b0 == 0xE0) lo = 0xA0;
        // ED A0..BF would encode the surrogates U+D800..U+DFFF.
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        // F0 80..8F would be overlong below U+10000, and F4 90 or more would go past U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // Bytes 80..C1 and F5..FF start nothing, so exactly one byte is reported bad.
        return -1;
    }
    for (int k = 1; k < len; ++k) {
        // The text ends inside the character; -k covers the bytes seen so far, e.g. a trailing E2
        // 82 gives -2 and one replacement.
        if (i + k >= s.size()) return -k;
        const auto b = static_cast<unsigned char>(s[i + k]);
        // The offending byte is not counted in -k, so the next call reads it again as a possible
        // start.
        if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return -k;
        // For E2 82 AC: cp starts at 2, becomes 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return len;
}

// The byte length of the well-formed character at s[i], or 0.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp) {
    const int n = sequence_at(s, i, cp);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool is_white_space(char32_t c) {
    // These are the Unicode White_Space code points.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Byte length of the white-space character that ends at s[end-1], or 0.
std::size_t trailing_space_len(std::string_view s, std::size_t end) {
    std::size_t start = end;
    // The loop steps back over at most three continuation bytes to the likely lead byte, since a
    // character has at most four bytes.
    for (int k = 0; k < 4 && start > 0; ++k) {
        --start;
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
    }
    char32_t cp;
    std::size_t len = decode_one(s, start, cp);
    // If the decoded character does not end exactly at `end` (e.g. a stray continuation byte),
    // nothing is trimmed.
    if (len == 0 || start + len != end || !is_white_space(cp)) return 0;
    return len;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        std::size_t len = decode_one(s, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        const int n = sequence_at(s, i, cp);
        if (n > 0) {
            // Well-formed characters are copied byte for byte.
            out.append(s.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            out += "\xEF\xBF\xBD";
            // The whole maximal bad prefix is skipped, so it yields a single U+FFFD.
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        char32_t cp;
        const int n = sequence_at(text, i, cp);
        // Bad prefixes still advance i and stay part of the current piece.
        const std::size_t len = static_cast<std::size_t>(n > 0 ? n : -n);
        if (n > 0 && is_white_space(cp)) {
            if (i > start) pieces.push_back(text.substr(start, i - start));
            start = i + len;
        }
        i += len;
    }
    // This keeps the last piece when the text does not end in white space.
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

std::string_view trim_unicode_space(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        char32_t cp;
        std::size_t len = decode_one(s, b, cp);
        if (len == 0 || !is_white_space(cp)) break;
        b += len;
    }
    std::size_t e = s.size();
    // Stopping at b keeps the back trim from crossing what the front trim already consumed, e.g.
    // on an all-space text.
    while (e > b) {
        std::size_t len = trailing_space_len(s, e);
        if (len == 0) break;
        e -= len;
    }
    return s.substr(b, e - b);
}

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    std::string s(v);
    // A value that is not UTF-8 reads as absent here, while env_is_set still reports it as set.
    if (!is_valid_utf8(s)) return std::nullopt;
    return s;
}

bool env_is_set(const char* name) { return std::getenv(name) != nullptr; }

std::optional<std::uint64_t> parse_u64(std::string_view text, unsigned base) {
    // Only one '+' is removed, so "++1" then fails on the second '+'.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const int value_of_c = hex_digit_value(c);
        if (value_of_c < 0 || unsigned(value_of_c) >= base) return std::nullopt;
        const auto digit = static_cast<unsigned>(value_of_c);
        // value * base + digit fits exactly when value <= (max - digit) / base. For
        // "18446744073709551616", value 1844674407370955161 with digit 6 exceeds
        // 1844674407370955160, so the text is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
    const auto value = parse_u64(text, 10);
    // A parsed value above 65535 is refused rather than truncated; 0 is allowed.
    if (!value || *value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // A separator goes before every part except the first, so empty parts still get
        // separators: "a and  and b".
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    // Texts of different lengths differ at once, e.g. "close" and "closed".
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace quorl

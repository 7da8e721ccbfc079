/*
 * Case-maps UTF-8 text using sorted tables. Text is decoded into code points first. Invalid bytes
 * are copied one at a time unchanged, ASCII goes through ascii_lower, and capital sigma follows
 * the final-sigma rule. Any other point is replaced by its table string or kept. Upper-casing one
 * code point returns its table string or the point re-encoded.
 */
#include "games/unicode_case.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/text.h"

namespace quorl::games {
namespace {

struct CaseMapping {
    char32_t cp;
    const char* to;
};
struct CodeRange {
    char32_t first;
    char32_t last;
};

#include "games/unicode_case_tables.inc"

// Uses a binary search, so the table must be sorted ascending by cp. Returns nullptr for a code
// point without a mapping.
template <std::size_t N>
const char* find_mapping(const CaseMapping (&table)[N], char32_t c) {
    auto it = std::lower_bound(std::begin(table), std::end(table), c,
                               [](const CaseMapping& m, char32_t v) { return m.cp < v; });
    if (it != std::end(table) && it->cp == c) return it->to;
    return nullptr;
}

template <std::size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t c) {
    auto it = std::upper_bound(std::begin(table), std::end(table), c,
                               [](char32_t v, const CodeRange& r) { return v < r.first; });
    if (it == std::begin(table)) return false;
    --it;
    return c >= it->first && c <= it->last;
}

bool case_ignorable(char32_t c) { return in_ranges(kCaseIgnorable, c); }
bool cased(char32_t c) { return in_ranges(kCased, c); }

constexpr char32_t kCapitalSigma = 0x3A3;

}  // namespace

// Decodes the sequence that starts at s[i], which must exist. On failure c holds the lead byte and
// len is 1, so the caller steps over one byte. Example: "\xC3\xA9" gives v = 0x03, then (0x03 <<
// 6) | 0x29 = 0xE9, with len 2.
bool decode_utf8_at(std::string_view s, std::size_t i, char32_t& c, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    len = 1;
    c = b0;
    if (b0 < 0x80) return true;
    std::size_t n;
    char32_t v;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) { n = 2; v = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { n = 3; v = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { n = 4; v = b0 & 0x07; min = 0x10000; }
    else return false;
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return false;
        v = (v << 6) | (b & 0x3F);
    }
    // Overlong forms, values past 0x10FFFF and surrogates are refused. For example, "\xC0\xAF"
    // decodes to 0x2F, which is below the two-byte minimum of 0x80.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    c = v;
    len = n;
    return true;
}

// Writes one to four bytes depending on the range; for example, 0x3C2 becomes 0xCF 0x82.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string unicode_lower(std::string_view text) {
    // Decode once so that the sigma rule can look both ways.
    struct Unit {
        char32_t c;
        bool valid;
        std::size_t pos, len;
    };
    std::vector<Unit> units;
    // There is at most one unit per byte, so reserving text.size() is enough.
    units.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        Unit u{};
        u.pos = i;
        u.valid = decode_utf8_at(text, i, u.c, u.len);
        units.push_back(u);
        i += u.len;
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < units.size(); ++k) {
        const Unit& u = units[k];
        if (!u.valid) {
            out.push_back(text[u.pos]);
            continue;
        }
        if (u.c < 0x80) {
            out.push_back(ascii_lower(static_cast<char>(u.c)));
            continue;
        }
        if (u.c == kCapitalSigma) {
            // Word-final: a cased character before (skipping case-ignorable ones) and none after.
            auto cased_then = [&](auto begin, auto end) {
                for (auto it = begin; it != end; ++it) {
                    // An invalid unit ends the scan as not cased.
                    if (!it->valid) return false;
                    if (case_ignorable(it->c)) continue;
                    return cased(it->c);
                }
                return false;
            };
            // rbegin() + (size - k) is the reverse iterator on unit k-1, so the scan runs
            // backwards from the unit before. For k = 0 it equals rend(), and before is false.
            bool before = cased_then(units.rbegin() + static_cast<std::ptrdiff_t>(units.size() - k), units.rend());
            bool after = cased_then(units.begin() + static_cast<std::ptrdiff_t>(k + 1), units.end());
            // U+03C2 is the final sigma ς, and U+03C3 is the ordinary σ.
            append_utf8(out, before && !after ? char32_t{0x3C2} : char32_t{0x3C3});
            continue;
        }
        // Code points without a mapping keep their original bytes.
        if (const char* m = find_mapping(kLowerMap, u.c)) out += m;
        else out.append(text.substr(u.pos, u.len));
    }
    return out;
}

std::string unicode_upper_char(char32_t c) {
    if (const char* m = find_mapping(kUpperMap, c)) return m;
    std::string out;
    append_utf8(out, c);
    return out;
}

}  // namespace quorl::games

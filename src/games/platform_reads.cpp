/*
 * Wraps the process source and the Steam registry and turns their raw results into the forms
 * detection compares. Executable names and image paths come back in lower case, and an unknown
 * start time gets a fallback. Registry strings are bounded in length and cut at a NUL.
 * without_controls cleans text for display.
 */
#include "games/platform_reads.h"

#include "core/text.h"
#include "games/unicode_case.h"

namespace quorl::games {

std::vector<ProcessEntry> process_snapshot(proc::ProcessSource& source) {
    std::vector<ProcessEntry> out;
    auto snap = source.snapshot();
    if (!snap) return out;
    out.reserve(snap->size());
    // Names are lowered once here, so later comparisons against lower-case lists need no case
    // folding.
    for (const auto& p : *snap) out.push_back({unicode_lower(p.exe_name), p.pid});
    return out;
}

std::optional<ProcessInfo> process_info(proc::ProcessSource& source, std::uint32_t pid, std::int64_t now_ms) {
    auto img = source.image(pid);
    if (!img || img->path.empty()) return std::nullopt;
    // A process whose start time is unknown is treated as started at now_ms.
    return ProcessInfo{unicode_lower(img->path), img->start_ms.value_or(now_ms)};
}

std::string steam_registry_key() {
    if (auto v = env_text("QUORL_DESKTOP_TEST_STEAM_KEY")) return *v;
    return "Software\\Valve\\Steam";
}

std::optional<std::string> read_registry_string(steam::SteamRegistry& registry, std::string_view key_path,
                                                std::string_view value) {
    auto text = registry.read_string(key_path, value);
    if (!text) return std::nullopt;
    // The value must fit a 512-unit UTF-16 buffer together with its terminating NUL.
    std::size_t units = 0;
    // decode_utf8_at gives the code point at i and its byte length. The UTF-16 units are counted
    // over the whole value, including anything after a NUL, before it is cut. A code point at or
    // above U+10000 needs a surrogate pair, so 300 such characters count as 600 units and are
    // refused.
    for (std::size_t i = 0; i < text->size();) {
        char32_t c;
        std::size_t len;
        decode_utf8_at(*text, i, c, len);
        units += c >= 0x10000 ? 2 : 1;
        i += len;
    }
    if (units > 511) return std::nullopt;
    if (auto nul = text->find('\0'); nul != std::string::npos) text->resize(nul);
    if (text->empty()) return std::nullopt;
    return text;
}

std::string without_controls(std::string_view text, std::size_t max_chars) {
    std::string out;
    std::size_t kept = 0;
    // Skipped control characters do not count toward max_chars, so "a\x01bc" with max_chars 2
    // gives "ab".
    for (std::size_t i = 0; i < text.size() && kept < max_chars;) {
        char32_t c;
        std::size_t len;
        decode_utf8_at(text, i, c, len);
        if (!(c <= 0x1F || (c >= 0x7F && c <= 0x9F))) {
            out.append(text.substr(i, len));
            ++kept;
        }
        i += len;
    }
    return out;
}

}  // namespace quorl::games

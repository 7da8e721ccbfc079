/*
 * Splits SDP text into lines and reads m-sections, SSRCs and the ICE ufrag from them, or rewrites
 * the ports of bundled sections. A line ends at LF, and a trailing CR is dropped. Every function
 * goes through the same line splitter, works on views into its input and keeps no state between
 * calls.
 */
#include "platform/media/sdp_text.h"

namespace quorl::media {
namespace {

// A trailing newline adds no empty line, because the loop ends once pos passes the last character.
// A last line without a newline is kept.
std::vector<std::string_view> lines(std::string_view sdp) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < sdp.size()) {
        auto end = sdp.find('\n', pos);
        if (end == std::string_view::npos) end = sdp.size();
        std::string_view line = sdp.substr(pos, end - pos);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        pos = end + 1;
    }
    return out;
}

// The word after `prefix` up to the next blank.
std::string word_after(std::string_view line, std::string_view prefix) {
    // The line must start with prefix; when no blank follows, the rest of the line is the word.
    std::string_view rest = line.substr(prefix.size());
    return std::string(rest.substr(0, rest.find(' ')));
}

}  // namespace

std::vector<SdpSection> sdp_sections(std::string_view sdp) {
    std::vector<SdpSection> out;
    for (const auto line : lines(sdp)) {
        if (line.starts_with("m=")) {
            out.push_back({word_after(line, "m="), "", ""});
            continue;
        }
        if (out.empty()) continue;
        auto& s = out.back();
        if (line.starts_with("a=mid:")) s.mid = std::string(line.substr(6));
        // An a=msid line overwrites an id taken from a=ssrc, and a=ssrc is read only while no id
        // is set, so a=msid wins in either order; "a=msid:stream track-7" gives "track-7".
        if (line.starts_with("a=msid:")) {
            const auto blank = line.find(' ');
            if (blank != std::string_view::npos) s.track_id = word_after(line, line.substr(0, blank + 1));
        }
        if (line.starts_with("a=ssrc:") && s.track_id.empty()) {
            const auto at = line.find(" msid:");
            if (at != std::string_view::npos) {
                // The id is everything after the blank that ends the msid value: "a=ssrc:1111
                // msid:user123 webrtctransceiver0" gives "webrtctransceiver0".
                const auto blank = line.find(' ', at + 6);
                if (blank != std::string_view::npos) s.track_id = std::string(line.substr(blank + 1));
            }
        }
    }
    return out;
}

std::uint32_t sdp_first_ssrc(std::string_view sdp, std::string_view kind) {
    std::uint32_t found = 0;
    bool in_kind = false, taken = false;
    for (const auto line : lines(sdp)) {
        if (line.starts_with("m=")) {
            in_kind = word_after(line, "m=") == kind;
            // Each section of the kind takes its own first a=ssrc line and overwrites found, so
            // the last such section decides; 0 stays when none has one.
            taken = false;
            continue;
        }
        if (in_kind && !taken && line.starts_with("a=ssrc:")) {
            found = static_cast<std::uint32_t>(std::stoul(word_after(line, "a=ssrc:")));
            taken = true;
        }
    }
    return found;
}

std::string sdp_ice_ufrag(std::string_view sdp) {
    for (const auto line : lines(sdp))
        if (line.starts_with("a=ice-ufrag:")) return std::string(line.substr(12));
    return {};
}

std::string sdp_unreject_bundled(std::string_view sdp) {
    // Sections are first collected with their lines, so that a section's m= line can be changed
    // once its a=bundle-only line has been seen.
    std::vector<std::vector<std::string>> sections(1);
    // Slot 0 keeps the session-level lines before the first m= line, and these are never changed.
    std::vector<bool> bundle_only(1, false);
    for (const auto line : lines(sdp)) {
        if (line.empty()) continue;
        if (line.starts_with("m=")) {
            sections.emplace_back();
            bundle_only.push_back(false);
        }
        if (line == "a=bundle-only") {
            bundle_only.back() = true;
            continue;
        }
        sections.back().emplace_back(line);
    }
    std::string out;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        for (auto& line : sections[i]) {
            if (bundle_only[i] && line.starts_with("m=")) {
                const auto first = line.find(' ');
                const auto second = line.find(' ', first + 1);
                // Only a port of exactly 0 changes: "m=audio 0 UDP/TLS/RTP/SAVPF 111" becomes
                // "m=audio 9 UDP/TLS/RTP/SAVPF 111".
                if (line.substr(first + 1, second - first - 1) == "0") line = line.substr(0, first + 1) + "9" + line.substr(second);
            }
            out.append(line).append("\r\n");
        }
    }
    return out;
}

}  // namespace quorl::media

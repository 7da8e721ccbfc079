/*
 * Converts ICE server descriptions into the URL forms webrtcbin takes. Each URL is split at its
 * first colon and its scheme is lowercased. The first STUN URL is kept, as is every TURN or TURNS
 * URL, with the escaped user name and credential placed before the host.
 */
#include "platform/media/ice_config.h"

#include "core/text.h"

namespace quorl::media {

std::string percent_escape(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // Unsigned, so shifting out the high nibble of a byte above 127 stays within hex: 0xC3
        // gives "%C3", and ':' gives "%3A".
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                                c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

WebrtcbinIce webrtcbin_ice(const std::vector<IceServer>& servers) {
    WebrtcbinIce out;
    for (const auto& server : servers) {
        for (const auto& url : server.urls) {
            const auto colon = url.find(':');
            if (colon == std::string::npos) continue;
            const std::string scheme = ascii_lower(std::string_view(url).substr(0, colon));
            // "stun:host:port" has no "//"; a URL that already has one is taken as it is.
            std::string_view rest = std::string_view(url).substr(colon + 1);
            if (rest.starts_with("//")) rest.remove_prefix(2);
            if (scheme == "stun") {
                // Only the first STUN URL counts; later ones are ignored.
                if (!out.stun_server) out.stun_server = "stun://" + std::string(rest);
            } else if (scheme == "turn" || scheme == "turns") {
                out.turn_servers.push_back(scheme + "://" + percent_escape(server.username) + ":" +
                                           percent_escape(server.credential) + "@" + std::string(rest));
            }
        }
    }
    return out;
}

}  // namespace quorl::media

// What the client reads from and changes in SDP texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::media {

struct SdpSection {
    std::string kind;  // "video", "audio", "application"
    std::string mid;
    std::string track_id;  // the sender's track id (a=msid or a=ssrc ... msid), empty when none
};

// The m-sections in order.
std::vector<SdpSection> sdp_sections(std::string_view sdp);

// The first SSRC of the last m-section of `kind` (0 when there is none).
std::uint32_t sdp_first_ssrc(std::string_view sdp, std::string_view kind);

// The first a=ice-ufrag value.
std::string sdp_ice_ufrag(std::string_view sdp);

// webrtcbin writes every bundled section after the first with port 0 and a=bundle-only; some
// servers read port 0 as a rejected section. Those sections get port 9, as browsers write them,
// and lose the a=bundle-only line; nothing else changes.
std::string sdp_unreject_bundled(std::string_view sdp);

}  // namespace quorl::media

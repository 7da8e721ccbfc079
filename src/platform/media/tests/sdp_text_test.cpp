/*
 * Tests the SDP helpers against an offer shaped like webrtcbin's max-bundle offer. Its track ids
 * appear only in a=ssrc msid lines, and its audio section is bundled at port 0.
 */
#include <gtest/gtest.h>

#include "platform/media/sdp_text.h"

namespace quorl::media {
namespace {

// The shape of webrtcbin's max-bundle offer: no a=msid line, the track id in a=ssrc ... msid,
// the second section bundled with port 0.
const std::string offer =
    "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE video0 audio1\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=ice-ufrag:abcd\r\na=mid:video0\r\na=sendonly\r\n"
    "a=ssrc:1111 msid:user123 webrtctransceiver0\r\na=ssrc:1111 cname:x\r\n"
    "m=audio 0 UDP/TLS/RTP/SAVPF 111\r\na=bundle-only\r\na=mid:audio1\r\na=sendonly\r\n"
    "a=ssrc:2222 msid:user123 webrtctransceiver1\r\n";

TEST(SdpText, SectionsTrackIdsAndSsrcs) {
    const auto s = sdp_sections(offer);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].kind, "video");
    EXPECT_EQ(s[0].mid, "video0");
    EXPECT_EQ(s[0].track_id, "webrtctransceiver0");
    EXPECT_EQ(s[1].track_id, "webrtctransceiver1");
    EXPECT_EQ(sdp_first_ssrc(offer, "video"), 1111u);
    EXPECT_EQ(sdp_first_ssrc(offer, "audio"), 2222u);
    EXPECT_EQ(sdp_ice_ufrag(offer), "abcd");
    // With both forms in one section, the a=msid line decides the track id.
    const auto msid = sdp_sections("m=video 9 X 96\r\na=msid:stream track-7\r\na=ssrc:5 msid:stream other\r\n");
    EXPECT_EQ(msid[0].track_id, "track-7");
}

TEST(SdpText, BundledSectionsGetPortNine) {
    const std::string fixed = sdp_unreject_bundled(offer);
    // The video section already has port 9 and is left as it was.
    EXPECT_NE(fixed.find("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"), std::string::npos);
    EXPECT_EQ(fixed.find("a=bundle-only"), std::string::npos);
    EXPECT_NE(fixed.find("m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"), std::string::npos);
    // Everything else as it was.
    std::string expected = offer;
    // "m=audio 0" is 9 characters and a=bundle-only with its CRLF is 15. The expected text
    // therefore differs from the offer only in the audio port and the removed attribute line.
    expected.replace(expected.find("m=audio 0"), 9, "m=audio 9");
    expected.erase(expected.find("a=bundle-only\r\n"), 15);
    EXPECT_EQ(fixed, expected);
}

}  // namespace
}  // namespace quorl::media

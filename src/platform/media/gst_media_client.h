// The media-room client on GStreamer's webrtcbin.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/media/media.h"

namespace quorl::media {

// What a room of this client holds of what the server sent: for tests of its bounds.
struct RoomHoldings {
    std::size_t responses = 0;          // signalling messages read so far
    std::size_t answers = 0;            // the server's answers kept
    std::size_t queued_candidates = 0;  // the server's candidates waiting for their peer connection
};

// `room` must come from this client; answered on the room's strand.
boost::asio::awaitable<RoomHoldings> room_holdings(Room& room);

// `client_version` is reported to the server as the client's version.
std::unique_ptr<MediaClient> make_gst_media_client(std::string client_version);

// The signalling request target: "/rtc?access_token=...&auto_subscribe=0&adaptive_stream=0&protocol=...
// &sdk=cpp&version=...".
std::string signal_target(const std::string& token, const RoomOptions& options, const std::string& client_version);

}  // namespace quorl::media

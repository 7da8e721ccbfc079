// The media-room client on GStreamer's webrtcbin.
#pragma once

#include <memory>
#include <string>

#include "platform/media/media.h"

namespace quorl::media {

// `client_version` is reported to the server as the client's version.
std::unique_ptr<MediaClient> make_gst_media_client(std::string client_version);

// The signalling request target: "/rtc?access_token=...&auto_subscribe=0&adaptive_stream=0&protocol=...
// &sdk=cpp&version=...".
std::string signal_target(const std::string& token, const RoomOptions& options, const std::string& client_version);

}  // namespace quorl::media

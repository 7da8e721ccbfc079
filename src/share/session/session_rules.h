// The share session's decisions that depend on its arguments alone: which sources it accepts,
// which server it signals to, the room options, the labels and the start line, and the merge of
// an update into the running share's arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "connect/endpoint/endpoint.h"
#include "platform/media/media.h"
#include "share/session/capture_thread.h"
#include "share/session/share_args.h"

namespace quorl::share {

// A source id the session accepts: "m" or "w", a ':' and a decimal handle ('+' allowed).
struct SessionSource {
    char kind = 'm';
    std::uint64_t handle = 0;
};
std::optional<SessionSource> session_source(std::string_view id);

// The server the share signals to: the web client's "wss://" URL when its host is a plain DNS
// name with a dot (never an address literal), else the caller's endpoint.
endpoint::Endpoint signalling_endpoint(const std::optional<std::string>& url, const endpoint::Endpoint& caller);

// What the proxy needs from the endpoint's url.
struct ProxyTexts {
    std::string authority;   // "host:port"
    std::string host;        // the TLS server name's text
    std::string host_value;  // the url without its leading "https://" and without its path
};
ProxyTexts proxy_texts(const std::string& endpoint_url);

// The room options, and the route line for the share log when ICE servers were given.
struct RoomPlan {
    media::RoomOptions options;
    std::optional<std::string> route_line;
};
RoomPlan room_plan(const std::optional<Ice>& ice);

// The capture frame rate: within 5..60.
std::uint32_t capture_fps(std::uint32_t fps);

// The encoder label answered to the page and the video track's settings for the reported path.
std::string encoder_label(const StartReady& ready);
media::DegradationPreference degradation_for(const StartReady& ready, std::string_view mode);
// The publication's bitrate ceiling: kbps × 1000, the 300 kbit/s floor for 0.
std::uint64_t max_bitrate_bps(std::uint32_t kbps);

// The label with the audio note, and the start line of the share log (with the kernel release).
std::string label_with_audio(const std::string& label, bool audio_asked, bool audio_supported);
std::string start_line(const std::string& kernel_release, const std::string& label, bool audio_asked, bool audio_supported);

// The arguments of the restarted share: the update's values over the running share's.
StartArgs merge_update(const StartArgs& running, const UpdateArgs& update);

}  // namespace quorl::share

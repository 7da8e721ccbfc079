// The media-room client: a publisher in a media room of the service's media server. It joins the
// room over the server's signalling protocol (a WebSocket at the given URL), keeps the server's
// subscriber connection up, and publishes a screen-share video track (and its audio) from native
// sources that take raw I420 frames or encoded H.264 access units. One interface, a GStreamer
// implementation (gst_media_client.h) and a fake for unit tests (fake_media.h).
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/media/ice_config.h"

namespace quorl::media {

using Millis = std::chrono::milliseconds;

enum class IceTransportPolicy { all, relay };

// How long each step of the room may take; none may hang the share's start.
struct RoomLimits {
    Millis connect{10000};              // WebSocket connect and upgrade, per attempt
    Millis join{10000};                 // JoinResponse after the upgrade
    Millis primary_connected{15000};    // the subscriber connection (when primary) connected
    Millis track_published{10000};      // TrackPublishedResponse after AddTrackRequest
    Millis publisher_connected{15000};  // the publisher connection connected after its offer
    Millis close{2000};                 // leave sent, then everything torn down
    Millis retry_pause{300};            // before each join retry
    Millis resume_pause{500};           // before a repeated resume, doubling with each one in the window
    Millis resume_pause_max{8000};      // the longest pause before a resume
    Millis resume_window{60000};        // resumes_per_window resumes in this time at most
};

struct RoomOptions {
    bool auto_subscribe = false;
    bool adaptive_stream = false;
    std::vector<IceServer> ice_servers;  // when empty, the JoinResponse's servers
    IceTransportPolicy ice_transport_policy = IceTransportPolicy::all;
    unsigned join_retries = 3;  // further attempts after transport failures (never after 401/403)
    unsigned resumes_per_window = 5;  // signalling resumes within limits.resume_window, then disconnected
    RoomLimits limits;
};

enum class DegradationPreference { balanced, maintain_framerate, maintain_resolution };

struct VideoPublishOptions {
    std::uint64_t max_bitrate = 0;  // bit/s
    double max_framerate = 30;      // frames above it are dropped
    DegradationPreference degradation = DegradationPreference::balanced;
};

// One raw frame: three planes of 8-bit samples, chroma at half size in both directions.
struct I420Frame {
    int width = 0;
    int height = 0;
    const std::uint8_t* y = nullptr;
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
    int stride_y = 0;
    int stride_u = 0;
    int stride_v = 0;
};

// The native video source of a published track. Called from the capture thread; never blocks
// for long.
class VideoSource {
public:
    virtual ~VideoSource() = default;

    // A raw frame, encoded inside the layer (software path). Timestamp in microseconds. Fails when
    // the frame cannot be encoded (the encoder refuses its settings or the frame); a frame that
    // is dropped (no connection yet, above the frame rate) or skipped for the bitrate is no failure.
    virtual Status capture_video_frame(const I420Frame& frame, std::int64_t timestamp_us) = 0;

    // One encoded H.264 access unit in Annex-B form (hardware path).
    virtual void push_encoded_frame(std::span<const std::uint8_t> annexb, std::int64_t timestamp_us, std::uint32_t width,
                                    std::uint32_t height, bool key_frame) = 0;

    // True once after one or more key-frame requests from receivers; reading clears it.
    virtual bool take_keyframe_request() = 0;

    // The newest bitrate target (bit/s) since the last call, if it changed; reading clears it.
    virtual std::optional<std::uint64_t> take_rate_update() = 0;
};

// The native audio source: 10 ms frames of S16LE 48 kHz stereo (960 samples). Blocks while its
// 100 ms queue is full.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual Status capture_frame(std::span<const std::int16_t> interleaved) = 0;
};

struct LocalVideoTrack {
    std::string name;
    std::shared_ptr<VideoSource> source;
};

struct LocalAudioTrack {
    std::string name;
    std::shared_ptr<AudioSource> source;
};

// A published track.
class Publication {
public:
    virtual ~Publication() = default;
    virtual std::string sid() const = 0;
    virtual bool muted() const = 0;
    // Mute keeps the track and its packets flowing (silence) and tells the server.
    virtual boost::asio::awaitable<Status> set_muted(bool muted) = 0;
};

// One outbound RTP stream of a sender's statistics (W3C names).
struct OutboundRtpStats {
    std::string rid;
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
    double frames_per_second = 0;
    std::uint64_t frames_encoded = 0;
    std::uint64_t bytes_sent = 0;
    double target_bitrate = 0;
    std::string encoder_implementation;
    std::string quality_limitation_reason;  // "None", "Cpu", "Bandwidth" or "Other"
};

// A connected room. Shared: dropping the last holder closes it (leave, then teardown).
class Room {
public:
    virtual ~Room() = default;

    virtual boost::asio::awaitable<Result<std::shared_ptr<Publication>>> publish_video(LocalVideoTrack track,
                                                                                      VideoPublishOptions options) = 0;
    virtual boost::asio::awaitable<Result<std::shared_ptr<Publication>>> publish_audio(LocalAudioTrack track) = 0;

    // The statistics of the published video track's sender.
    virtual boost::asio::awaitable<Result<std::vector<OutboundRtpStats>>> video_stats() = 0;

    // Sends the leave and tears everything down within the close limit. Later calls do nothing.
    virtual boost::asio::awaitable<void> close() = 0;

    // True once the client has given up on the signalling connection.
    virtual bool disconnected() const = 0;
};

// The client as the share session sees it.
class MediaClient {
public:
    virtual ~MediaClient() = default;

    virtual boost::asio::awaitable<Result<std::shared_ptr<Room>>> connect_room(std::string url, std::string token,
                                                                              RoomOptions options) = 0;

    // With `placeholder_frames` the source sends black frames of its size every 100 ms until it
    // receives frames (software path only).
    virtual std::shared_ptr<VideoSource> new_native_video_source(std::uint32_t width, std::uint32_t height,
                                                                 bool screen_content, bool placeholder_frames) = 0;

    virtual std::shared_ptr<AudioSource> new_native_audio_source() = 0;
};

}  // namespace quorl::media

// A media-room client for unit tests: records what it is asked and answers as told.
#pragma once

#include <mutex>
#include <utility>

#include "platform/media/media.h"

namespace quorl::media {

// Stands in for the native video source: each raw or encoded frame is recorded under mu, while the
// keyframe request and the rate update are one-shot values a test sets and the code under test
// takes.
class FakeVideoSource final : public VideoSource {
public:
    // The four arguments are kept as given, so a test can check what new_native_video_source was
    // asked for.
    FakeVideoSource(std::uint32_t w, std::uint32_t h, bool screen, bool placeholder)
        : width(w), height(h), screen_content(screen), placeholder_frames(placeholder) {}

    Status capture_video_frame(const I420Frame& frame, std::int64_t timestamp_us) override {
        std::lock_guard l(mu);
        raw_frames.push_back({frame.width, frame.height, timestamp_us});
        // The frame is recorded before the failure check, so a frame that fails still appears in
        // raw_frames.
        if (encode_failure) return fail(*encode_failure);
        return {};
    }
    void push_encoded_frame(std::span<const std::uint8_t> annexb, std::int64_t timestamp_us, std::uint32_t w,
                            std::uint32_t h, bool key) override {
        std::lock_guard l(mu);
        encoded_frames.push_back({annexb.size(), timestamp_us, w, h, key});
    }
    // Returns the pending request and clears it, so a request set once is seen by exactly one
    // call; later calls answer false until the test sets it again.
    bool take_keyframe_request() override { return std::exchange(keyframe_request, false); }
    // The same one-shot exchange for the bitrate: a value set by the test comes back once, then
    // nullopt.
    std::optional<std::uint64_t> take_rate_update() override { return std::exchange(rate_update, std::nullopt); }

    struct Raw {
        int width, height;
        std::int64_t timestamp_us;
    };
    struct Encoded {
        std::size_t size;
        std::int64_t timestamp_us;
        std::uint32_t width, height;
        bool key;
    };
    const std::uint32_t width, height;
    const bool screen_content, placeholder_frames;
    std::mutex mu;
    std::vector<Raw> raw_frames;
    std::vector<Encoded> encoded_frames;
    bool keyframe_request = false;
    std::optional<std::uint64_t> rate_update;
    std::optional<std::string> encode_failure;  // every raw frame fails with it
};

class FakeAudioSource final : public AudioSource {
public:
    Status capture_frame(std::span<const std::int16_t> interleaved) override {
        std::lock_guard l(mu);
        // Each call copies its samples into a vector of its own, so frames.size() counts calls and
        // each entry keeps the interleaved layout.
        frames.emplace_back(interleaved.begin(), interleaved.end());
        return {};
    }
    std::mutex mu;
    std::vector<std::vector<std::int16_t>> frames;
};

class FakePublication final : public Publication {
public:
    explicit FakePublication(std::string s) : sid_(std::move(s)) {}
    std::string sid() const override { return sid_; }
    bool muted() const override { return muted_; }
    // The flag changes at once and the call never fails.
    boost::asio::awaitable<Status> set_muted(bool m) override {
        muted_ = m;
        co_return Status{};
    }

private:
    std::string sid_;
    std::atomic<bool> muted_{false};
};

// Records each request under mu and answers as the test's fields say; a set publish_failure makes
// every publish fail, but only after the request is recorded.
class FakeRoom final : public Room {
public:
    boost::asio::awaitable<Result<std::shared_ptr<Publication>>> publish_video(LocalVideoTrack track,
                                                                              VideoPublishOptions options) override {
        std::lock_guard l(mu);
        video_tracks.push_back(track.name);
        video_options.push_back(options);
        // Recording comes first, so failed publishes still show up in video_tracks and
        // video_options.
        if (publish_failure) co_return fail(*publish_failure);
        // Every video publication gets the same sid, so two publishes cannot be told apart by sid.
        co_return std::shared_ptr<Publication>(std::make_shared<FakePublication>("TR_video"));
    }
    boost::asio::awaitable<Result<std::shared_ptr<Publication>>> publish_audio(LocalAudioTrack track) override {
        std::lock_guard l(mu);
        audio_tracks.push_back(track.name);
        if (publish_failure) co_return fail(*publish_failure);
        co_return std::shared_ptr<Publication>(std::make_shared<FakePublication>("TR_audio"));
    }
    boost::asio::awaitable<Result<std::vector<OutboundRtpStats>>> video_stats() override {
        std::lock_guard l(mu);
        // stats_failure takes precedence over stats; when it is unset, a copy of the stored vector
        // is returned.
        if (stats_failure) co_return fail(*stats_failure);
        co_return stats;
    }
    boost::asio::awaitable<void> close() override {
        // Only counts calls: a closed fake room still accepts publishes.
        closes++;
        co_return;
    }
    // Tests set is_disconnected to mimic a lost transport.
    bool disconnected() const override { return is_disconnected; }

    std::mutex mu;
    std::vector<std::string> video_tracks, audio_tracks;
    std::vector<VideoPublishOptions> video_options;
    std::optional<std::string> publish_failure;
    std::vector<OutboundRtpStats> stats;
    std::optional<std::string> stats_failure;
    std::atomic<int> closes{0};
    std::atomic<bool> is_disconnected{false};
};

class FakeMediaClient final : public MediaClient {
public:
    boost::asio::awaitable<Result<std::shared_ptr<Room>>> connect_room(std::string url, std::string token,
                                                                      RoomOptions options) override {
        std::lock_guard l(mu);
        // Every attempt is recorded, including one that then fails.
        connects.push_back({std::move(url), std::move(token), std::move(options)});
        if (connect_failure) co_return fail(*connect_failure);
        // Each successful connect replaces room, so after two connects only the caller's returned
        // pointer still reaches the first FakeRoom.
        room = std::make_shared<FakeRoom>();
        co_return std::shared_ptr<Room>(room);
    }
    std::shared_ptr<VideoSource> new_native_video_source(std::uint32_t w, std::uint32_t h, bool screen,
                                                         bool placeholder) override {
        // The source is made outside the lock; only the append needs it.
        auto s = std::make_shared<FakeVideoSource>(w, h, screen, placeholder);
        std::lock_guard l(mu);
        video_sources.push_back(s);
        return s;
    }
    std::shared_ptr<AudioSource> new_native_audio_source() override {
        auto s = std::make_shared<FakeAudioSource>();
        std::lock_guard l(mu);
        audio_sources.push_back(s);
        return s;
    }

    struct Connect {
        std::string url, token;
        RoomOptions options;
    };
    std::mutex mu;
    std::vector<Connect> connects;
    std::optional<std::string> connect_failure;
    std::shared_ptr<FakeRoom> room;  // the last connected room (the fake keeps a reference)
    std::vector<std::shared_ptr<FakeVideoSource>> video_sources;
    std::vector<std::shared_ptr<FakeAudioSource>> audio_sources;
};

}  // namespace quorl::media

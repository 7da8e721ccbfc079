/*
 * Publishes a "screen-audio" track backed by a native audio source, then starts a loopback thread
 * that writes into that source through SourceSink. When the thread starts, the caller gets a
 * SharePublication wrapping the real track; on unmute it restarts a thread that ended by itself.
 * When no thread starts, the bare track is returned and has no such restart.
 */
#include "share/audio/publish_audio.h"

#include <mutex>
#include <optional>
#include <string>

#include "share/log/share_log.h"

namespace quorl::share {
namespace {

// The loopback thread's frames, handed to the track's native source.
class SourceSink final : public ShareAudioSink {
public:
    explicit SourceSink(std::shared_ptr<media::AudioSource> source) : source_(std::move(source)) {}
    // The source's status goes back to the loopback thread, which ignores it.
    Status capture_frame(const AudioFrame& frame) override { return source_->capture_frame(frame.samples); }

private:
    std::shared_ptr<media::AudioSource> source_;
};

// The published track together with what feeds it, so that unmuting can bring a broken capture
// back.
class SharePublication final : public media::Publication {
public:
    SharePublication(std::shared_ptr<media::Publication> track, audio::AudioSystem& audio,
                     std::shared_ptr<ShareAudioSink> sink, std::shared_ptr<std::atomic<bool>> stop, AudioTarget target,
                     LoopbackThread thread)
        : track_(std::move(track)),
          audio_(audio),
          sink_(std::move(sink)),
          stop_(std::move(stop)),
          target_(target),
          thread_(std::move(thread)) {}

    std::string sid() const override { return track_->sid(); }
    bool muted() const override { return track_->muted(); }

    // The restart runs before the track is unmuted. A failed restart returns its error and leaves
    // the track's muted state untouched.
    boost::asio::awaitable<Status> set_muted(bool muted) override {
        if (!muted) {
            if (auto restarted = restart_if_ended(); !restarted) co_return restarted;
        }
        co_return co_await track_->set_muted(muted);
    }

private:
    Status restart_if_ended() {
        std::lock_guard l(mu_);
        // No restart happens while the old thread still runs, which would put two threads on one
        // source. None happens once stop_ is set either, because a new thread would end at once.
        if (!thread_.ended() || stop_->load()) return {};
        // The new thread reuses the first thread's sink, stop flag and target, so it feeds the
        // same source.
        auto started = start_loopback_audio_thread(audio_, sink_, stop_, target_);
        if (!started) return fail(started.error());
        // The replacement happens under mu_, so a concurrent unmute sees the new, running thread
        // and starts no second one.
        thread_ = std::move(started).value();
        return {};
    }

    std::shared_ptr<media::Publication> track_;
    audio::AudioSystem& audio_;
    std::shared_ptr<ShareAudioSink> sink_;
    std::shared_ptr<std::atomic<bool>> stop_;
    AudioTarget target_;
    std::mutex mu_;
    LoopbackThread thread_;
};

}  // namespace

boost::asio::awaitable<std::shared_ptr<media::Publication>> publish_share_audio(
    media::MediaClient& media, audio::AudioSystem& audio, AudioTarget target, std::shared_ptr<media::Room> room,
    std::shared_ptr<std::atomic<bool>> audio_stop) {
    // The source is shared by the published track and by the SourceSink built after publishing.
    std::shared_ptr<media::AudioSource> source = media.new_native_audio_source();
    auto published = co_await room->publish_audio(media::LocalAudioTrack{"screen-audio", source});
    // On failure no thread has been started yet, so nothing is left running.
    if (!published) {
        share_log("звук трансляции не опубликован: " + published.error());
        co_return nullptr;
    }
    auto sink = std::make_shared<SourceSink>(std::move(source));
    auto thread = start_loopback_audio_thread(audio, sink, audio_stop, target);
    if (!thread) {
        // The track is up but nothing would ever feed it: said like any capture failure.
        share_log("звук трансляции: " + thread.error());
        co_return std::move(published).value();
    }
    // The publication keeps audio_stop so that a restarted thread obeys the same stop flag.
    co_return std::make_shared<SharePublication>(std::move(published).value(), audio, std::move(sink),
                                                 std::move(audio_stop), target, std::move(thread).value());
}

}  // namespace quorl::share

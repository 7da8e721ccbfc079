/*
 * Maps a share's target to a loopback capture and runs the capture loop on a detached thread. The
 * loop reads captured bytes with a bounded wait, regroups them into whole frames through a
 * PcmFramer, and hands each frame to the sink. A shared `ended` flag, stored after the loop
 * returns on any path, is the only way the caller learns the thread is gone.
 */
#include "share/audio/loopback_thread.h"

#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "share/log/share_log.h"

namespace quorl::share {
namespace {

// The longest the thread waits for sound before it looks at the stop flag again.
constexpr std::chrono::milliseconds stop_check{200};

}  // namespace

audio::LoopbackTarget loopback_target(const AudioTarget& target) {
    // A window share takes in the owner's process tree; a screen share takes everything except the
    // tree of `pid`.
    return {target.pid, target.window ? audio::LoopbackMode::include_tree : audio::LoopbackMode::exclude_tree};
}

void loopback_audio_thread(audio::AudioSystem& audio, ShareAudioSink& sink, const std::atomic<bool>& stop,
                           AudioTarget target) {
    auto capture = audio.start_loopback(loopback_target(target));
    if (!capture) {
        share_log("звук трансляции: " + capture.error());
        return;
    }
    PcmFramer framer;
    std::vector<std::uint8_t> bytes;
    // The flag is checked only between reads, so stopping can take one 200 ms read wait plus any
    // time spent blocked in the sink.
    while (!stop.load()) {
        bytes.clear();
        // The framer keeps any partial frame itself, so `bytes` only needs this read's data and is
        // emptied first.
        if (auto got = (*capture)->read(bytes, stop_check); !got) {
            share_log("звук трансляции: " + got.error());
            return;
        }
        // Every whole frame the new bytes complete goes out at once. A remainder of fewer than
        // 3840 bytes waits for the next read. The sink's status is dropped so that one refused
        // frame does not end the capture.
        framer.push(bytes);
        while (auto frame = framer.next_frame()) (void)sink.capture_frame(*frame);
    }
}

Result<LoopbackThread> start_loopback_audio_thread(audio::AudioSystem& audio, std::shared_ptr<ShareAudioSink> sink,
                                                   std::shared_ptr<const std::atomic<bool>> stop, AudioTarget target) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
        // `audio` is captured by reference, so the AudioSystem must outlive the thread. Sink and
        // stop are held through shared pointers, so they stay alive after the caller drops its
        // copies.
        std::thread([&audio, sink = std::move(sink), stop = std::move(stop), target, ended] {
            loopback_audio_thread(audio, *sink, *stop, target);
            // This is reached after a stop and after a failed or broken capture alike.
            ended->store(true);
        }).detach();
    } catch (const std::system_error& e) {
        return fail(std::string("the loopback audio thread cannot start: ") + e.what());
    }
    return LoopbackThread(std::move(ended));
}

}  // namespace quorl::share

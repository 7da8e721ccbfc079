// Publishing a share's sound: a native audio source, its "screen-audio" track in the share's
// room, and the loopback thread that feeds it.
#pragma once

#include <atomic>
#include <memory>

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/awaitable.hpp>

#include "platform/audio/audio_system.h"
#include "platform/media/media.h"
#include "share/audio/loopback_thread.h"

namespace quorl::share {

// Publishes the track and starts its loopback thread; answers the track, or nothing after writing
// "звук трансляции не опубликован: {}" to the share log. The answered track restarts the capture
// when it is unmuted after its thread has ended (the capture broke), and fails to unmute when no
// new thread can start.
boost::asio::awaitable<std::shared_ptr<media::Publication>> publish_share_audio(
    media::MediaClient& media, audio::AudioSystem& audio, AudioTarget target, std::shared_ptr<media::Room> room,
    std::shared_ptr<std::atomic<bool>> audio_stop);

}  // namespace quorl::share

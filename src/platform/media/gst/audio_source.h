// The native audio source: 10 ms S16LE 48 kHz stereo frames into the publisher's Opus sender
// branch (appsrc block=true with a 100 ms queue ! volume ! opusenc ! rtpopuspay). Frames given
// before the source is attached are dropped.
#pragma once

#include <gst/gst.h>

#include <mutex>

#include "platform/media/media.h"

namespace quorl::media::gst {

class GstAudioSource final : public AudioSource {
public:
    ~GstAudioSource() override { detach(); }

    void attach(GstElement* appsrc, GstElement* volume);
    void detach();
    // Mute sends silence: the packets keep flowing.
    void set_muted(bool muted);

    Status capture_frame(std::span<const std::int16_t> interleaved) override;

private:
    std::mutex mu_;
    GstElement* appsrc_ = nullptr;
    GstElement* volume_ = nullptr;
};

}  // namespace quorl::media::gst

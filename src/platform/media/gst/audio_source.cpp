/*
 * Feeds captured audio into an appsrc that the room attaches. The element pointers are guarded by
 * mu_, but pushes run outside the lock, so a push that blocks on a full queue never holds it and
 * detach can still end that push.
 */
#include "platform/media/gst/audio_source.h"

#include <gst/app/gstappsrc.h>

namespace quorl::media::gst {

void GstAudioSource::attach(GstElement* appsrc, GstElement* volume) {
    std::lock_guard l(mu_);
    // The source holds its own references, so the elements stay valid while it pushes.
    appsrc_ = GST_ELEMENT(gst_object_ref(appsrc));
    volume_ = GST_ELEMENT(gst_object_ref(volume));
}

void GstAudioSource::detach() {
    GstElement* appsrc = nullptr;
    GstElement* volume = nullptr;
    {
        std::lock_guard l(mu_);
        // After the swap, later captures see no appsrc and drop their frames; the end-of-stream
        // and the release happen outside the lock.
        std::swap(appsrc, appsrc_);
        std::swap(volume, volume_);
    }
    if (appsrc) {
        gst_app_src_end_of_stream(GST_APP_SRC(appsrc));  // wakes a producer blocked on a full queue
        gst_object_unref(appsrc);
    }
    if (volume) gst_object_unref(volume);
}

void GstAudioSource::set_muted(bool muted) {
    std::lock_guard l(mu_);
    if (volume_) g_object_set(volume_, "mute", muted ? TRUE : FALSE, nullptr);
}

Status GstAudioSource::capture_frame(std::span<const std::int16_t> interleaved) {
    GstElement* appsrc = nullptr;
    {
        std::lock_guard l(mu_);
        if (!appsrc_) return {};
        // The extra reference keeps appsrc alive through a blocking push even if detach runs
        // meanwhile.
        appsrc = GST_ELEMENT(gst_object_ref(appsrc_));
    }
    GstBuffer* buffer = gst_buffer_new_memdup(interleaved.data(), interleaved.size_bytes());
    // Blocks while the 100 ms queue is full (block=true).
    const GstFlowReturn flow = gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer);
    gst_object_unref(appsrc);
    // A push during teardown or after detach meets flushing or end-of-stream, so both count as
    // taken rather than as failures.
    if (flow != GST_FLOW_OK && flow != GST_FLOW_FLUSHING && flow != GST_FLOW_EOS) return fail("audio frame not taken");
    return {};
}

}  // namespace quorl::media::gst

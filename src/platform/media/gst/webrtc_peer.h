// One peer connection: a pipeline holding a webrtcbin (max-bundle, the given ICE servers and
// transport policy). Its operations complete through callbacks that run on GStreamer's threads:
// they must only hand the result on (post it to an executor), never block or call back in.
#pragma once

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <functional>
#include <memory>
#include <string>

#include "core/result.h"
#include "platform/media/gst/gst_util.h"
#include "platform/media/ice_config.h"
#include "platform/media/media.h"

namespace quorl::media::gst {

class WebrtcPeer {
public:
    struct Events {
        std::function<void(unsigned mline, std::string candidate)> candidate;  // a local ICE candidate
        std::function<void(GstWebRTCPeerConnectionState)> state;               // connection state changes
    };

    // `branches`: further gst-launch text put in the same pipeline before "webrtcbin name=webrtc"
    // (the senders); may be empty.
    static Result<std::unique_ptr<WebrtcPeer>> create(const WebrtcbinIce& ice, IceTransportPolicy policy, Events events);
    ~WebrtcPeer();

    GstElement* pipeline() const { return pipeline_.get(); }
    GstElement* webrtc() const { return webrtc_.get(); }

    Status play();

    // create-offer / create-answer followed by set-local-description; answers the SDP text.
    void create_offer(std::function<void(Result<std::string>)> done);
    void create_answer(std::function<void(Result<std::string>)> done);
    void set_remote(GstWebRTCSDPType type, const std::string& sdp, std::function<void(Status)> done);
    void add_candidate(unsigned mline, const std::string& candidate);
    // The statistics structure of get-stats.
    void stats(std::function<void(Result<GstStructure*>)> done);

    // Stops the pipeline (joins its threads); blocking: call off the runtime's workers. After it,
    // no callback runs any more.
    void stop();

private:
    struct Shared;
    WebrtcPeer(ObjectPtr<GstElement> pipeline, ObjectPtr<GstElement> webrtc, std::shared_ptr<Shared> shared)
        : pipeline_(std::move(pipeline)), webrtc_(std::move(webrtc)), shared_(std::move(shared)) {}
    void describe(bool offer, std::function<void(Result<std::string>)> done);

    ObjectPtr<GstElement> pipeline_;
    ObjectPtr<GstElement> webrtc_;
    std::shared_ptr<Shared> shared_;
    bool stopped_ = false;
};

}  // namespace quorl::media::gst

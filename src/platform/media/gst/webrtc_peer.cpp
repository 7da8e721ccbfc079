/*
 * Wraps one webrtcbin in a pipeline of its own and turns its signal-and-promise interface into
 * plain callbacks. create builds the pipeline and locks down the ICE agent before any server or
 * policy is applied. It connects the candidate, state and data-channel signals to a Shared block
 * that the peer holds through a shared_ptr. Every asynchronous operation gives webrtcbin a promise
 * whose change function carries a heap-held std::function, so each reply is delivered on whichever
 * GStreamer thread answers it. stop disconnects those handlers by their data pointers, takes the
 * pipeline to NULL and then releases the data channels it kept.
 */
#include "platform/media/gst/webrtc_peer.h"

#include <gst/sdp/sdp.h>

#include <atomic>
#include <mutex>

namespace quorl::media::gst {

// The signal handlers get pointers into this block (its events and the block itself), so it must
// outlive every connection; stop disconnects by exactly those two pointers.
struct WebrtcPeer::Shared {
    Events events;
    std::mutex mu;
    bool stopped = false;
    // Each entry holds its own reference, taken in the on-data-channel handler and released by
    // stop under mu.
    std::vector<GstWebRTCDataChannel*> channels;  // kept alive while the peer runs
};

namespace {

// A promise whose reply goes to `f` (on the thread that answers it).
GstPromise* promise(std::function<void(GstPromise*)> f) {
    // The callback lives on the heap for as long as the promise does: the destroy notify deletes
    // it when the promise is freed.
    auto* fn = new std::function<void(GstPromise*)>(std::move(f));
    return gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer data) { (*static_cast<std::function<void(GstPromise*)>*>(data))(p); }, fn,
        [](gpointer data) { delete static_cast<std::function<void(GstPromise*)>*>(data); });
}

// The error of a promise's reply, if it has one.
std::optional<std::string> reply_error(GstPromise* p) {
    // The change function runs once the promise has a result, so this wait does not block; any
    // result other than a reply (interrupted or expired) becomes an error text.
    if (gst_promise_wait(p) != GST_PROMISE_RESULT_REPLIED) return "the peer connection did not answer";
    const GstStructure* reply = gst_promise_get_reply(p);
    // A reply may be absent; only a reply that carries an "error" field counts as a failure, and
    // its GError message is copied out before the GError is freed.
    if (reply && gst_structure_has_field(reply, "error")) {
        GError* error = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        std::string text = error ? error->message : "peer connection error";
        if (error) g_error_free(error);
        return text;
    }
    return std::nullopt;
}

// The data is the Events block given when the signal was connected; an empty candidate function
// makes this a no-op.
void on_candidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    auto* shared = static_cast<WebrtcPeer::Events*>(data);
    if (shared->candidate) shared->candidate(mline, candidate);
}

// The notify signal carries only the property spec, so the new state is read back from the element
// itself.
void on_state(GObject* webrtc, GParamSpec*, gpointer data) {
    auto* events = static_cast<WebrtcPeer::Events*>(data);
    GstWebRTCPeerConnectionState state;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    if (events->state) events->state(state);
}

// The property is looked up on the object's class, so an agent type that lacks a switch is found
// before anything is set.
bool has_property(gpointer object, const char* name) {
    return g_object_class_find_property(G_OBJECT_GET_CLASS(object), name) != nullptr;
}

// The ICE agent opens nothing to the network that a browser would not. libnice as packaged asks
// the user's router (UPnP-IGD) to forward ports from the Internet, with leases that never expire,
// and listens for ICE-TCP on every address (which any host can fill with idle connections until
// the process runs out of descriptors). Both go before anything is gathered; TCP fallback goes
// through the service's relays, which are UDP candidates to libnice. Without an agent whose
// switches can be set, no peer connection is made at all.
Status restrict_ice_agent(GstElement* webrtc) {
    GstObject* ice_raw = nullptr;
    g_object_get(webrtc, "ice-agent", &ice_raw, nullptr);
    // ObjectPtr takes over the reference that g_object_get returned, so it is released on every
    // return path below.
    ObjectPtr<GstObject> ice(ice_raw);
    if (!ice || !has_property(ice.get(), "ice-tcp") || !has_property(ice.get(), "agent"))
        return fail("the peer connection's ICE agent cannot be restricted");
    // ICE-TCP is switched off both on the GStreamer wrapper here and on the agent beneath it
    // below.
    g_object_set(ice.get(), "ice-tcp", FALSE, nullptr);
    GObject* agent_raw = nullptr;
    g_object_get(ice.get(), "agent", &agent_raw, nullptr);
    GObjectPtr<GObject> agent(agent_raw);
    if (!agent || !has_property(agent.get(), "upnp") || !has_property(agent.get(), "ice-tcp"))
        return fail("the peer connection's ICE agent cannot be restricted");
    g_object_set(agent.get(), "upnp", FALSE, "ice-tcp", FALSE, nullptr);
    return {};
}

}  // namespace

Result<std::unique_ptr<WebrtcPeer>> WebrtcPeer::create(const WebrtcbinIce& ice, IceTransportPolicy policy, Events events) {
    if (auto st = ensure_init(); !st) return std::move(st).take_error();
    // ref_sink turns the new pipeline's floating reference into one that ObjectPtr owns.
    ObjectPtr<GstElement> pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    GstElement* bin = gst_element_factory_make("webrtcbin", "webrtc");
    if (!bin) return fail("webrtcbin is missing");
    gst_bin_add(GST_BIN(pipeline.get()), bin);
    // The bin owns the element once it is added; this extra reference keeps webrtc_ valid on its
    // own.
    ObjectPtr<GstElement> webrtc(GST_ELEMENT(gst_object_ref(bin)));
    // Restriction comes before the STUN and TURN servers are set and before play, so nothing is
    // gathered while UPnP or ICE-TCP is still on.
    if (auto st = restrict_ice_agent(webrtc.get()); !st) return std::move(st).take_error();
    gst_util_set_object_arg(G_OBJECT(webrtc.get()), "bundle-policy", "max-bundle");
    if (ice.stun_server) g_object_set(webrtc.get(), "stun-server", ice.stun_server->c_str(), nullptr);
    for (const auto& turn : ice.turn_servers) {
        gboolean ok = FALSE;
        g_signal_emit_by_name(webrtc.get(), "add-turn-server", turn.c_str(), &ok);
    }
    // Only relay is set here; any other policy keeps webrtcbin's default.
    if (policy == IceTransportPolicy::relay)
        g_object_set(webrtc.get(), "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);

    auto shared = std::make_shared<Shared>();
    shared->events = std::move(events);
    // The candidate and state handlers get the address of the events, not of Shared; stop
    // disconnects them by this same address.
    g_signal_connect(webrtc.get(), "on-ice-candidate", G_CALLBACK(on_candidate), &shared->events);
    g_signal_connect(webrtc.get(), "notify::connection-state", G_CALLBACK(on_state), &shared->events);
    // The server's data channel: webrtcbin answers it with SCTP; keep it so it stays open.
    g_signal_connect(webrtc.get(), "on-data-channel",
                     G_CALLBACK(+[](GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
                         auto* s = static_cast<Shared*>(data);
                         std::lock_guard l(s->mu);
                         s->channels.push_back(GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel)));
                     }),
                     shared.get());
    // The constructor is private, so create is the only way to build a peer.
    return std::unique_ptr<WebrtcPeer>(new WebrtcPeer(std::move(pipeline), std::move(webrtc), std::move(shared)));
}

// Destroying a peer therefore runs stop's blocking teardown.
WebrtcPeer::~WebrtcPeer() { stop(); }

Status WebrtcPeer::play() {
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return fail("the peer connection could not start");
    return {};
}

// Chains two promises: the first answers create-offer or create-answer, and its callback sets the
// local description with a second promise; done gets the SDP text only after that second reply.
void WebrtcPeer::describe(bool offer, std::function<void(Result<std::string>)> done) {
    GstElement* webrtc = webrtc_.get();
    // Shared so that both promise callbacks reach one and the same completion.
    auto finish = std::make_shared<std::function<void(Result<std::string>)>>(std::move(done));
    GstPromise* p = promise([webrtc, offer, finish](GstPromise* p) {
        if (auto error = reply_error(p)) return (*finish)(fail(*error));
        GstWebRTCSessionDescription* desc = nullptr;
        // The reply's field is named after the request: "offer" or "answer".
        gst_structure_get(gst_promise_get_reply(p), offer ? "offer" : "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc,
                          nullptr);
        if (!desc) return (*finish)(fail("no session description"));
        // The SDP text is copied out before desc is freed, so the second callback owns its own
        // string.
        GCharPtr text(gst_sdp_message_as_text(desc->sdp));
        std::string sdp = text.get();
        GstPromise* local = promise([finish, sdp](GstPromise* p) {
            if (auto error = reply_error(p)) return (*finish)(fail(*error));
            (*finish)(sdp);
        });
        g_signal_emit_by_name(webrtc, "set-local-description", desc, local);
        gst_promise_unref(local);
        gst_webrtc_session_description_free(desc);
    });
    g_signal_emit_by_name(webrtc, offer ? "create-offer" : "create-answer", nullptr, p);
    gst_promise_unref(p);
}

void WebrtcPeer::create_offer(std::function<void(Result<std::string>)> done) { describe(true, std::move(done)); }
void WebrtcPeer::create_answer(std::function<void(Result<std::string>)> done) { describe(false, std::move(done)); }

// An unreadable text fails at once: done then runs on the calling thread, and webrtcbin is never
// asked.
void WebrtcPeer::set_remote(GstWebRTCSDPType type, const std::string& sdp, std::function<void(Status)> done) {
    GstSDPMessage* msg = nullptr;
    gst_sdp_message_new_from_text(sdp.c_str(), &msg);
    if (!msg) return done(fail("unreadable session description"));
    // The description takes ownership of msg, so freeing desc after the emit frees both.
    GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(type, msg);
    GstPromise* p = promise([done = std::move(done)](GstPromise* p) {
        if (auto error = reply_error(p)) return done(fail(*error));
        done({});
    });
    g_signal_emit_by_name(webrtc_.get(), "set-remote-description", desc, p);
    gst_promise_unref(p);
    gst_webrtc_session_description_free(desc);
}

void WebrtcPeer::add_candidate(unsigned mline, const std::string& candidate) {
    // No completion is reported; mline is the index of the media section the candidate belongs to.
    g_signal_emit_by_name(webrtc_.get(), "add-ice-candidate", mline, candidate.c_str());
}

void WebrtcPeer::stats(std::function<void(Result<GstStructure*>)> done) {
    GstPromise* p = promise([done = std::move(done)](GstPromise* p) {
        if (auto error = reply_error(p)) return done(fail(*error));
        // The reply belongs to the promise, so a copy is handed on; whoever receives it owns it
        // and must free it.
        done(gst_structure_copy(gst_promise_get_reply(p)));
    });
    g_signal_emit_by_name(webrtc_.get(), "get-stats", nullptr, p);
    gst_promise_unref(p);
}

void WebrtcPeer::stop() {
    // Makes stop idempotent, so the destructor does nothing more after an explicit stop.
    if (stopped_) return;
    stopped_ = true;
    // The candidate and state handlers were connected with the events' address, the data-channel
    // handler with the Shared block's; both are disconnected before the pipeline stops.
    g_signal_handlers_disconnect_by_data(webrtc_.get(), &shared_->events);
    g_signal_handlers_disconnect_by_data(webrtc_.get(), shared_.get());
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    std::lock_guard l(shared_->mu);
    // Releases the references taken in the on-data-channel handler.
    for (auto* c : shared_->channels) g_object_unref(c);
    shared_->channels.clear();
}

}  // namespace quorl::media::gst

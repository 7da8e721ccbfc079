// The room on webrtcbin: signalling (join, the server's subscriber connection, the publisher's
// tracks, trickle, keepalive, leave) on one strand of the shared runtime, with a GStreamer
// pipeline per peer connection. GStreamer's callbacks only post their results to the strand.
#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtcpbuffer.h>
#include <gst/rtp/gstrtphdrext.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <list>
#include <mutex>
#include <random>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/media/gst/audio_source.h"
#include "platform/media/gst/video_source.h"
#include "platform/media/gst/webrtc_peer.h"
#include "platform/media/gst_media_client.h"
#include "platform/media/sdp_text.h"
#include "platform/media/signal_channel.h"
#include "platform/runtime/deadline.h"
#include "platform/runtime/runtime.h"

namespace quorl::media {

namespace asio = boost::asio;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// The signalling protocol version this client speaks (subscriber-primary joins, ping_req/pong_resp).
constexpr int protocol_version = 12;

// Builds the signalling path: the token and the client version are percent-escaped and each flag
// becomes 1 or 0, so auto_subscribe on and adaptive_stream off give
// "&auto_subscribe=1&adaptive_stream=0&protocol=12".
std::string signal_target(const std::string& token, const RoomOptions& options, const std::string& client_version) {
    return "/rtc?access_token=" + percent_escape(token) + "&auto_subscribe=" + (options.auto_subscribe ? "1" : "0") +
           "&adaptive_stream=" + (options.adaptive_stream ? "1" : "0") + "&protocol=" + std::to_string(protocol_version) +
           "&sdk=cpp&version=" + percent_escape(client_version);
}

namespace gst {
namespace {

constexpr const char* twcc_uri = "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";

// Runs `task` on `strand` and hands its value back to the awaiting coroutine.
template <class T>
asio::awaitable<T> on_strand(asio::any_io_executor strand, asio::awaitable<T> task) {
    // out stays empty until the spawned task finishes, and use_awaitable resumes this coroutine
    // only after that. T cannot be void, because std::optional<void> is ill-formed, which is why
    // close is spawned directly.
    std::optional<T> out;
    co_await asio::co_spawn(
        strand, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(task)); }, asio::use_awaitable);
    co_return std::move(*out);
}

// Wakes the strand's waiting coroutines when the room's state changes; each waits with a deadline.
class Changes {
public:
    explicit Changes(asio::any_io_executor ex) : ex_(std::move(ex)) {}

    template <class Pred>
    asio::awaitable<bool> wait_until(Pred pred, Clock::time_point deadline) {
        // The predicate is checked first on each pass, so a condition that is true by the deadline
        // still answers true; every wake, from notify or from the timer, just rechecks it.
        while (!pred()) {
            if (Clock::now() >= deadline) co_return false;
            // Each wait gets its own timer in timers_, so one notify wakes every waiter and each
            // waiter then removes only its own timer. The timer expires at the caller's deadline,
            // so a waiter that is never notified wakes once and returns false.
            auto timer = std::make_shared<asio::steady_timer>(ex_);
            timer->expires_at(deadline);
            timers_.push_back(timer);
            error_code ignored;
            // A cancel from notify ends the wait with an error, which is ignored: the loop treats
            // it like any other wake.
            co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            timers_.remove(timer);
        }
        co_return true;
    }

    void notify() {
        // Waiters are woken, not resolved, and re-evaluate their predicates. This must run on the
        // strand, because timers_ has no lock.
        for (auto& t : timers_) t->cancel();
    }

private:
    asio::any_io_executor ex_;
    std::list<std::shared_ptr<asio::steady_timer>> timers_;
};

// What the server may make the room keep of candidates that come before their peer connection's
// description: a connection gathers a handful per network address, and a candidate line is far
// shorter than this.
constexpr std::size_t max_queued_candidates = 100;
constexpr std::size_t max_candidate_bytes = 1024;

// The values equal the wire enum's, so send_candidate casts a Target straight to
// signal::SignalTarget.
enum Target { publisher = signal::PUBLISHER, subscriber = signal::SUBSCRIBER };

// One peer connection's state, kept on the strand. std::map nodes keep their address, so a
// PeerSide pointer held across co_await stays valid while its entry exists.
struct PeerSide {
    std::unique_ptr<WebrtcPeer> peer;
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    // Set on the first connected state and never cleared; on_peer_state reports a later failure as
    // a disconnect only once this is set.
    bool was_connected = false;
    std::string local_sdp;                                   // the last local description
    std::vector<std::pair<unsigned, std::string>> local_queue;  // candidates before the local description
    bool remote_set = false;                                 // set-remote-description has been emitted
    std::vector<std::pair<unsigned, std::string>> remote_queue;  // the server's candidates before that
};

// Owns one room's signalling and peer connections. Every member is used on strand_ only, except
// disconnected_, which is atomic and read from other threads.
class RoomCore : public std::enable_shared_from_this<RoomCore> {
public:
    RoomCore(asio::any_io_executor strand, RoomOptions options, std::string version)
        : strand_(std::move(strand)), options_(std::move(options)), version_(std::move(version)), changes_(strand_) {}

    const asio::any_io_executor& strand() const { return strand_; }
    bool disconnected() const { return disconnected_; }

    asio::awaitable<Status> join(std::string url, std::string token);
    asio::awaitable<Result<std::shared_ptr<Publication>>> publish_video(LocalVideoTrack track, VideoPublishOptions options);
    asio::awaitable<Result<std::shared_ptr<Publication>>> publish_audio(LocalAudioTrack track);
    asio::awaitable<Status> set_muted(std::string sid, bool muted, std::shared_ptr<GstAudioSource> audio);
    asio::awaitable<Result<std::vector<OutboundRtpStats>>> video_stats();
    asio::awaitable<void> close();
    // Counts answers that arrived but are not yet taken by their negotiation, and server
    // candidates still waiting for a remote description.
    RoomHoldings holdings() const {
        RoomHoldings h{responses_, 0, 0};
        for (const auto& [id, answer] : awaiting_answers_) h.answers += answer.has_value();
        for (const auto& [target, side] : peers_) h.queued_candidates += side.remote_queue.size();
        return h;
    }

private:
    Clock::time_point after(Millis limit) const { return Clock::now() + limit; }

    // Starts `start(callback)`; the callback's value comes back here on the strand. Nothing when
    // it does not come before the deadline or the room closes.
    template <class T, class Start>
    asio::awaitable<std::optional<T>> gst_call(Start start, Clock::time_point deadline) {
        // The slot is shared with the callback, so a callback that comes after the wait gave up
        // still writes into live memory; the weak pointer keeps the callback from extending the
        // room's life.
        auto slot = std::make_shared<std::optional<T>>();
        std::weak_ptr<RoomCore> weak = weak_from_this();
        start([slot, weak, ex = strand_](T value) mutable {
            // GStreamer calls back on its own threads; posting to the strand keeps the slot and
            // changes_ touched only there.
            asio::post(ex, [slot, weak, value = std::move(value)]() mutable {
                *slot = std::move(value);
                if (auto self = weak.lock()) self->changes_.notify();
            });
        });
        // Returns the value if it came; returns nothing if the room closed first or the deadline
        // passed.
        co_await changes_.wait_until([&] { return slot->has_value() || closed_; }, deadline);
        co_return std::move(*slot);
    }

    WebrtcPeer::Events events_for(Target target);
    Result<PeerSide*> ensure_peer(Target target);
    void on_local_candidate(Target target, unsigned mline, std::string candidate);
    void send_candidate(Target target, unsigned mline, const std::string& candidate);
    void on_peer_state(Target target, GstWebRTCPeerConnectionState state);
    void emit_remote(Target target, GstWebRTCSDPType type, const std::string& sdp, std::function<void(Status)> done);
    void set_local_sdp(Target target, std::string sdp);

    static asio::awaitable<void> read_loop(std::shared_ptr<RoomCore> self);
    // A new signalling connection for the same participant (reconnect=1 and its sid), while the
    // peer connections go on. False when the server does not take it back.
    asio::awaitable<bool> resume();
    // The pause before the next resume attempt; none when the window's resumes are used up.
    std::optional<Millis> next_resume_pause();
    static asio::awaitable<void> ping_loop(std::shared_ptr<RoomCore> self);
    static asio::awaitable<void> answer_subscriber(std::shared_ptr<RoomCore> self, signal::SessionDescription offer);
    void dispatch(const signal::SignalResponse& response);
    void on_trickle(const signal::TrickleRequest& trickle);
    void lose_signalling();

    // One negotiation round of the publisher for a new sender of `kind`: offer, AddTrackRequest
    // with the offer's track id, TrackPublishedResponse, offer sent, answer set. Answers the
    // track's sid.
    asio::awaitable<Result<std::string>> negotiate_new_track(const std::string& kind, signal::AddTrackRequest request);

    void send(const signal::SignalRequest& request) {
        // Before join opens a channel, a request is dropped silently and the caller is not told.
        if (channel_) channel_->send(request);
    }

    asio::any_io_executor strand_;
    RoomOptions options_;
    std::string version_;
    Changes changes_;
    // resume replaces this with a new channel, and read_loop takes the new one on its next pass.
    std::shared_ptr<SignalChannel> channel_;
    signal::JoinResponse join_;
    WebrtcbinIce ice_;
    IceTransportPolicy policy_ = IceTransportPolicy::all;
    std::map<Target, PeerSide> peers_;
    // negotiate_new_track waits for its cid to appear here and takes the track's sid from it.
    std::map<std::string, std::string> published_;  // cid -> sid, from TrackPublishedResponse
    // The publisher's offers awaiting the server's answer, by id, and the answer once it came:
    // nothing else the server sends as an answer is kept.
    std::map<std::uint32_t, std::optional<std::string>> awaiting_answers_;
    // Incremented before use, so the first offer sent has id 1.
    std::uint32_t offer_id_ = 0;
    std::size_t responses_ = 0;  // signalling messages read, for tests
    // Reset when ping_loop starts and after each resume, so a new connection gets a full timeout
    // before it is judged.
    Clock::time_point last_pong_ = Clock::now();
    bool closed_ = false;
    bool server_left_ = false;  // the server sent a leave: no resume
    // True while resume runs; ping_loop skips its pong timeout meanwhile, because the old channel
    // is gone and cannot deliver pongs.
    bool resuming_ = false;
    std::vector<Clock::time_point> resume_attempts_;  // within the last resume window
    // url_ and target_ are kept from join so resume can open the same endpoint with reconnect
    // parameters appended.
    std::string url_;
    std::string target_;
    std::atomic<bool> disconnected_{false};
    std::shared_ptr<GstVideoSource> video_;
    // Set only once the video track is negotiated; video_stats picks the outbound entry whose SSRC
    // equals it.
    std::uint32_t video_ssrc_ = 0;
    std::shared_ptr<GstAudioSource> audio_;
    std::optional<asio::steady_timer> ping_timer_;  // cancelled by close, so the loop ends at once
};

// Handle given to callers. It holds the room weakly, so a publication that outlives its room fails
// set_muted with "room closed" instead of keeping the room alive.
class GstPublication final : public Publication {
public:
    GstPublication(std::weak_ptr<RoomCore> core, std::string sid, std::shared_ptr<GstAudioSource> audio)
        : core_(std::move(core)), sid_(std::move(sid)), audio_(std::move(audio)) {}

    std::string sid() const override { return sid_; }
    bool muted() const override { return muted_; }
    asio::awaitable<Status> set_muted(bool muted) override {
        auto core = core_.lock();
        if (!core) co_return fail("room closed");
        // Runs on the room's strand; the local flag changes only if the room accepted the request.
        auto st = co_await on_strand(core->strand(), core->set_muted(sid_, muted, audio_));
        if (st) muted_ = muted;
        co_return st;
    }

private:
    std::weak_ptr<RoomCore> core_;
    std::string sid_;
    std::shared_ptr<GstAudioSource> audio_;
    std::atomic<bool> muted_{false};
};

WebrtcPeer::Events RoomCore::events_for(Target target) {
    std::weak_ptr<RoomCore> weak = weak_from_this();
    auto ex = strand_;
    WebrtcPeer::Events e;
    // Both callbacks run on GStreamer threads. They post to the strand and hold the room weakly,
    // so events that arrive after the room is gone are dropped.
    e.candidate = [weak, ex, target](unsigned mline, std::string candidate) {
        asio::post(ex, [weak, target, mline, candidate = std::move(candidate)]() mutable {
            if (auto self = weak.lock()) self->on_local_candidate(target, mline, std::move(candidate));
        });
    };
    e.state = [weak, ex, target](GstWebRTCPeerConnectionState state) {
        asio::post(ex, [weak, target, state] {
            if (auto self = weak.lock()) self->on_peer_state(target, state);
        });
    };
    return e;
}

Result<PeerSide*> RoomCore::ensure_peer(Target target) {
    // operator[] makes an empty side on first use. An existing peer is reused, so the subscriber
    // answers share one connection and every publish shares the other.
    auto& side = peers_[target];
    if (side.peer) return &side;
    // The connection uses the ICE servers and policy that join stored, so it can only be made
    // after join.
    auto peer = WebrtcPeer::create(ice_, policy_, events_for(target));
    if (!peer) return std::move(peer).take_error();
    side.peer = std::move(*peer);
    if (auto st = side.peer->play(); !st) return std::move(st).take_error();
    return &side;
}

void RoomCore::set_local_sdp(Target target, std::string sdp) {
    auto& side = peers_[target];
    side.local_sdp = std::move(sdp);
    // Candidates gathered before the description existed are sent now, in gathering order, because
    // send_candidate needs the description's mids and ufrag.
    for (auto& [mline, candidate] : std::exchange(side.local_queue, {})) send_candidate(target, mline, candidate);
}

void RoomCore::on_local_candidate(Target target, unsigned mline, std::string candidate) {
    auto& side = peers_[target];
    // An empty local_sdp means this side has no local description yet.
    if (side.local_sdp.empty()) {
        side.local_queue.emplace_back(mline, std::move(candidate));
        return;
    }
    send_candidate(target, mline, candidate);
}

void RoomCore::send_candidate(Target target, unsigned mline, const std::string& candidate) {
    // Only relayed candidates leave when the policy says relay.
    if (policy_ == IceTransportPolicy::relay && candidate.find(" typ relay") == std::string::npos) return;
    // sdpMid is the mid of the local description's section at index mline: with two sections,
    // mline 1 takes the second section's mid, and an index past the end sends an empty mid.
    const auto& sdp = peers_[target].local_sdp;
    const auto sections = sdp_sections(sdp);
    nlohmann::json init = {{"candidate", candidate},
                           {"sdpMid", mline < sections.size() ? sections[mline].mid : std::string()},
                           {"sdpMLineIndex", mline},
                           {"usernameFragment", sdp_ice_ufrag(sdp)}};
    signal::SignalRequest request;
    auto* trickle = request.mutable_trickle();
    // The candidate init travels as JSON text, tagged with the side it belongs to.
    trickle->set_candidateinit(init.dump());
    trickle->set_target(static_cast<signal::SignalTarget>(target));
    send(request);
}

void RoomCore::on_peer_state(Target target, GstWebRTCPeerConnectionState state) {
    auto& side = peers_[target];
    if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) side.was_connected = true;
    // A transport that was up and failed is not coming back: the room reports itself disconnected.
    const bool matters = target == publisher || join_.subscriber_primary();
    // Connecting and then failing sets disconnected_. Failing without ever connecting does not,
    // and a failure after close is ignored.
    if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED && side.was_connected && matters && !closed_) disconnected_ = true;
    side.state = state;
    // The video source learns on every state change whether the publisher transport is connected.
    if (target == publisher && video_) video_->set_connected(state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED);
    // Wakes join and publish_video, which wait for a connected or failed state.
    changes_.notify();
}

void RoomCore::emit_remote(Target target, GstWebRTCSDPType type, const std::string& sdp, std::function<void(Status)> done) {
    auto& side = peers_[target];
    // The description is handed over first and the side is marked, so server candidates that
    // arrive from now on go straight to the peer instead of to the queue.
    side.peer->set_remote(type, sdp, std::move(done));
    side.remote_set = true;
    // Queued server candidates follow the description, in arrival order.
    for (auto& [mline, candidate] : std::exchange(side.remote_queue, {})) side.peer->add_candidate(mline, candidate);
}

void RoomCore::on_trickle(const signal::TrickleRequest& trickle) {
    // Parsed without exceptions: malformed text gives a discarded value, which fails is_object and
    // is dropped.
    const auto init = nlohmann::json::parse(trickle.candidateinit(), nullptr, false);
    if (!init.is_object() || !init.contains("candidate") || !init["candidate"].is_string()) return;
    const std::string candidate = init["candidate"];
    if (candidate.empty()) return;  // end of candidates
    if (candidate.size() > max_candidate_bytes) return;
    // A missing, negative or fractional index becomes 0: "sdpMLineIndex": 1 gives 1, while -1 or
    // 1.5 give 0.
    const unsigned mline = init.contains("sdpMLineIndex") && init["sdpMLineIndex"].is_number_unsigned()
                               ? init["sdpMLineIndex"].get<unsigned>()
                               : 0;
    // Any target other than SUBSCRIBER goes to the publisher side.
    const Target target = trickle.target() == signal::SUBSCRIBER ? subscriber : publisher;
    auto& side = peers_[target];
    // Candidates that come before this side has a peer and a remote description wait in
    // remote_queue; once the queue holds max_queued_candidates, further ones are dropped.
    if (!side.peer || !side.remote_set) {
        if (side.remote_queue.size() < max_queued_candidates) side.remote_queue.emplace_back(mline, candidate);
        return;
    }
    side.peer->add_candidate(mline, candidate);
}

asio::awaitable<void> RoomCore::answer_subscriber(std::shared_ptr<RoomCore> self, signal::SessionDescription offer) {
    // Runs once for each offer the server sends; the first offer makes the subscriber peer and
    // later offers reuse it.
    auto side = self->ensure_peer(subscriber);
    if (!side) co_return;
    // One deadline covers both setting the offer and creating the answer.
    const auto deadline = self->after(self->options_.limits.primary_connected);
    auto set = co_await self->gst_call<Status>(
        [&](auto cb) { self->emit_remote(subscriber, GST_WEBRTC_SDP_TYPE_OFFER, offer.sdp(), std::move(cb)); }, deadline);
    // Any failure ends the round silently; if join is waiting for a primary subscriber, it then
    // fails on its own deadline.
    if (!set || !*set || self->closed_) co_return;
    // side points into peers_, whose map nodes keep their address across the await above.
    WebrtcPeer* peer = (*side)->peer.get();
    auto answer = co_await self->gst_call<Result<std::string>>([&](auto cb) { peer->create_answer(std::move(cb)); }, deadline);
    if (!answer || !*answer || self->closed_) co_return;
    // Storing the answer as the local description also releases the subscriber's queued local
    // candidates.
    self->set_local_sdp(subscriber, **answer);
    signal::SignalRequest request;
    auto* sd = request.mutable_answer();
    sd->set_type("answer");
    sd->set_sdp(**answer);
    // The answer carries the offer's id.
    sd->set_id(offer.id());
    self->send(request);
}

void RoomCore::dispatch(const signal::SignalResponse& response) {
    // Counted for holdings, including the message kinds ignored below.
    ++responses_;
    switch (response.message_case()) {
        case signal::SignalResponse::kOffer:
            // Each offer is answered in its own coroutine on the strand, so the read loop keeps
            // reading while the answer is made.
            runtime::spawn(strand_, answer_subscriber(shared_from_this(), response.offer()));
            break;
        case signal::SignalResponse::kAnswer: {
            // Only the answer to an offer in flight; one for another id is stale or unsolicited.
            auto awaiting = awaiting_answers_.find(response.answer().id());
            // Only the first answer for an id that is awaited is kept; a repeat for that id, or an
            // answer for an id never sent, is dropped, so nothing the server sends makes the map
            // grow.
            if (awaiting != awaiting_answers_.end() && !awaiting->second) awaiting->second = response.answer().sdp();
            break;
        }
        case signal::SignalResponse::kTrickle:
            on_trickle(response.trickle());
            break;
        case signal::SignalResponse::kTrackPublished:
            // A repeated cid overwrites the earlier sid; entries stay for the room's life.
            published_[response.track_published().cid()] = response.track_published().track().sid();
            break;
        case signal::SignalResponse::kLeave:
            // Set before lose_signalling, so read_loop does not try to resume.
            server_left_ = true;
            lose_signalling();
            break;
        case signal::SignalResponse::kPongResp:
        case signal::SignalResponse::kPong:
            // Either kind of pong counts.
            last_pong_ = Clock::now();
            break;
        default:
            break;
    }
    // Every message wakes all waiters, because answers, publications and leaves each end some
    // wait.
    changes_.notify();
}

void RoomCore::lose_signalling() {
    // A closed room is not reported disconnected. Aborting the channel makes a pending read fail,
    // which ends read_loop's inner loop.
    if (!closed_) disconnected_ = true;
    if (channel_) channel_->abort();
    changes_.notify();
}

asio::awaitable<void> RoomCore::read_loop(std::shared_ptr<RoomCore> self) {
    while (true) {
        // The channel is read again from channel_ on each pass, because resume installs a new one
        // there.
        auto channel = self->channel_;
        while (true) {
            auto response = co_await channel->read();
            // A failed read, whether from the network or from an abort, ends this connection.
            if (!response) break;
            self->dispatch(*response);
        }
        // Lost without a leave from either side: the client resumes by itself first.
        if (self->closed_ || self->server_left_ || self->disconnected_ || !co_await self->resume()) break;
    }
    // Reached when no resume is tried or a resume fails: the room is marked disconnected unless it
    // was closed, and the last channel is aborted.
    self->lose_signalling();
}

asio::awaitable<bool> RoomCore::resume() {
    resuming_ = true;
    // Appends reconnect=1, the participant's sid from the join response, and a reason to the
    // original join target.
    const std::string target = target_ + "&reconnect=1&sid=" + percent_escape(join_.participant().sid()) +
                               "&reconnect_reason=1";
    bool resumed = false;
    // At most join_retries + 1 attempts, each also subject to the window limit; join_retries 2
    // allows three.
    for (unsigned attempt = 0; attempt <= options_.join_retries && !closed_ && !resumed; ++attempt) {
        // A server that takes every resume and drops it again would have the client reconnect
        // without end: a few resumes per window, each after a longer pause, then disconnected.
        const auto pause = next_resume_pause();
        if (!pause) break;
        // A close ends the pause at once.
        co_await changes_.wait_until([&] { return closed_; }, after(*pause));
        if (closed_) break;
        // Each attempt is recorded when it is made, so failed opens also use up the window.
        resume_attempts_.push_back(Clock::now());
        auto opened = co_await SignalChannel::open(strand_, url_, target, options_.limits.connect);
        if (auto* failure = std::get_if<OpenFailure>(&opened)) {
            // A failure marked not retryable ends resuming at once; a retryable one moves on to
            // the next attempt and its pause.
            if (!failure->retry) break;
            continue;
        }
        auto channel = std::get<std::shared_ptr<SignalChannel>>(std::move(opened));
        runtime::Deadline deadline(strand_);
        // The first message must come within the join limit; when the deadline expires it aborts
        // the channel, which makes the read fail.
        deadline.arm(options_.limits.join, [channel] { channel->abort(); });
        auto first = co_await channel->read();
        deadline.disarm();
        // A channel that gave nothing, or one opened after close, is dropped and the next attempt
        // is tried.
        if (!first || closed_) {
            channel->abort();
            continue;
        }
        // A JoinResponse instead means the server no longer knows the participant: no resume.
        if (!first->has_reconnect()) {
            channel->abort();
            break;
        }
        channel_ = std::move(channel);
        // The new channel starts with a fresh pong time, so ping_loop does not count the outage
        // against it.
        last_pong_ = Clock::now();
        resumed = true;
    }
    resuming_ = false;
    co_return resumed;
}

std::optional<Millis> RoomCore::next_resume_pause() {
    const auto now = Clock::now();
    // Attempts older than the window are dropped first, so the count covers only the window.
    std::erase_if(resume_attempts_, [&](Clock::time_point t) { return now - t >= options_.limits.resume_window; });
    const std::size_t recent = resume_attempts_.size();
    // With resumes_per_window at 0 this always answers none, so no resume is tried.
    if (recent >= options_.resumes_per_window) return std::nullopt;
    // The first resume in a while goes at once; each further one waits twice as long as the last.
    if (recent == 0) return Millis(0);
    Millis pause = options_.limits.resume_pause;
    // With resume_pause 500 ms, the second recent attempt waits 500 ms, the third 1 s and the
    // fourth 2 s; doubling stops at resume_pause_max, and the result is capped there.
    for (std::size_t i = 1; i < recent && pause < options_.limits.resume_pause_max; ++i) pause *= 2;
    return std::min(pause, options_.limits.resume_pause_max);
}

asio::awaitable<void> RoomCore::ping_loop(std::shared_ptr<RoomCore> self) {
    // Both values come from the join response and are taken as seconds.
    const int interval = self->join_.ping_interval();
    const int timeout = self->join_.ping_timeout();
    // A server that gives no positive interval gets no pings and no pong timeout.
    if (interval <= 0) co_return;
    // Kept in the room, so close can cancel the wait and end this loop at once.
    auto& timer = self->ping_timer_.emplace(self->strand_);
    self->last_pong_ = Clock::now();
    while (!self->closed_ && !self->disconnected_) {
        signal::SignalRequest request;
        const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        // Stamped with wall-clock milliseconds since the epoch, not with the steady clock used for
        // timeouts.
        request.mutable_ping_req()->set_timestamp(now_ms);
        self->send(request);
        timer.expires_after(std::chrono::seconds(interval));
        error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        // The pong check runs once per interval, so with interval 5 and timeout 15, a server that
        // stops answering is noticed at the first tick more than 15 s after the last pong. The
        // check is skipped while a resume is under way.
        if (!self->resuming_ && timeout > 0 && Clock::now() - self->last_pong_ > std::chrono::seconds(timeout)) {
            self->lose_signalling();
            break;
        }
    }
}

asio::awaitable<Status> RoomCore::join(std::string url, std::string token) {
    const std::string target = signal_target(token, options_, version_);
    // url_ and target_ are kept so resume can reuse them.
    url_ = url;
    target_ = target;
    std::string last_failure = "no signalling connection";
    // join_retries 2 allows at most three opens, with retry_pause before each open after the
    // first.
    for (unsigned attempt = 0; attempt <= options_.join_retries && !channel_; ++attempt) {
        if (attempt > 0) {
            asio::steady_timer pause(strand_);
            pause.expires_after(options_.limits.retry_pause);
            error_code ignored;
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
        auto opened = co_await SignalChannel::open(strand_, url, target, options_.limits.connect);
        if (auto* channel = std::get_if<std::shared_ptr<SignalChannel>>(&opened)) {
            channel_ = std::move(*channel);
            break;
        }
        auto& failure = std::get<OpenFailure>(opened);
        // A non-retryable failure is returned at once with its own text; otherwise the latest
        // retryable text becomes the final error.
        if (!failure.retry) co_return fail(failure.text);
        last_failure = std::move(failure.text);
    }
    if (!channel_) co_return fail(last_failure);

    runtime::Deadline deadline(strand_);
    // The server must answer the join within the limit; when it expires the channel is aborted,
    // which fails the read.
    deadline.arm(options_.limits.join, [channel = channel_] { channel->abort(); });
    auto first = co_await channel_->read();
    deadline.disarm();
    // expired is checked before the read's own error, so a timed-out join reports the timeout and
    // not the abort.
    if (deadline.expired()) co_return fail("the server did not answer the join in time");
    if (!first) co_return fail(first.error());
    // Any first message other than a join response counts as a refusal.
    if (!first->has_join()) co_return fail("the server refused the join");
    join_ = first->join();

    std::vector<IceServer> servers = options_.ice_servers;
    // ICE servers given in the options replace the server's list entirely; the server's list is
    // used only when none were given.
    if (servers.empty()) {
        for (const auto& s : join_.ice_servers()) servers.push_back({{s.urls().begin(), s.urls().end()}, s.username(), s.credential()});
    }
    ice_ = webrtcbin_ice(servers);
    policy_ = options_.ice_transport_policy;
    // The server can force relay over the option; send_candidate then drops every candidate that
    // is not relayed.
    if (join_.client_configuration().force_relay() == signal::ENABLED) policy_ = IceTransportPolicy::relay;

    auto self = shared_from_this();
    // The loops start only now because both read join_ and channel_; the read loop also delivers
    // the server's offer, without which a primary subscriber never connects.
    runtime::spawn(strand_, read_loop(self));
    runtime::spawn(strand_, ping_loop(self));

    if (join_.subscriber_primary()) {
        // A primary subscriber connection that never connects fails the participant on the server.
        const bool up = co_await changes_.wait_until(
            [&] {
                return peers_[subscriber].state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED || disconnected_ || closed_ ||
                       peers_[subscriber].state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED;
            },
            after(options_.limits.primary_connected));
        // A failed state or lost signalling ends the wait early but still fails the join;
        // disconnected_ picks the message.
        if (!up || peers_[subscriber].state != GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED)
            co_return fail(disconnected_ ? "signalling lost while joining" : "the subscriber connection did not connect");
    }
    co_return Status{};
}

asio::awaitable<Result<std::string>> RoomCore::negotiate_new_track(const std::string& kind, signal::AddTrackRequest request) {
    auto& side = peers_[publisher];
    // The publisher peer must already exist; both publish methods call ensure_peer before this.
    WebrtcPeer* peer = side.peer.get();
    const auto offer_deadline = after(options_.limits.track_published);
    // The offer must come within one track_published limit, and a fresh limit of the same length
    // then covers the server's publication.
    auto offer = co_await gst_call<Result<std::string>>([&](auto cb) { peer->create_offer(std::move(cb)); }, offer_deadline);
    if (!offer) co_return fail("no offer from the peer connection");
    if (!*offer) co_return std::move(*offer).take_error();
    const std::string sdp = **offer;
    // Stored as the local description before the server sees it, which also releases queued
    // publisher candidates.
    set_local_sdp(publisher, sdp);

    // The server matches the incoming track to this request by cid: the offer's track id.
    std::string cid;
    for (const auto& s : sdp_sections(sdp))
        if (s.kind == kind && !s.track_id.empty()) cid = s.track_id;
    if (cid.empty()) co_return fail("the offer has no " + kind + " track");
    request.set_cid(cid);
    // A video request must already hold a simulcast codec entry, which publish_video adds; its cid
    // is set to match.
    if (kind == "video") request.mutable_simulcast_codecs(0)->set_cid(cid);
    signal::SignalRequest add;
    *add.mutable_add_track() = request;
    send(add);
    // Ends on this cid's publication, on close, or on lost signalling; only the first counts as
    // success.
    const bool published = co_await changes_.wait_until([&] { return published_.count(cid) || closed_ || disconnected_; },
                                                        after(options_.limits.track_published));
    if (!published || !published_.count(cid)) co_return fail("the server did not publish the track in time");

    // Each offer gets a new id and an empty slot, which dispatch fills with the first matching
    // answer.
    const std::uint32_t id = ++offer_id_;
    awaiting_answers_[id].reset();
    signal::SignalRequest offer_request;
    auto* sd = offer_request.mutable_offer();
    sd->set_type("offer");
    // The server gets the text as rewritten by sdp_unreject_bundled and sdp_announce_h264_profile,
    // while the peer keeps the local description set above.
    sd->set_sdp(sdp_announce_h264_profile(sdp_unreject_bundled(sdp), "42e01f"));
    sd->set_id(id);
    send(offer_request);
    const auto answer_deadline = after(options_.limits.publisher_connected);
    const bool answered = co_await changes_.wait_until(
        [&] { return awaiting_answers_[id].has_value() || closed_ || disconnected_; }, answer_deadline);
    std::optional<std::string> reply = std::move(awaiting_answers_[id]);
    // The slot is removed whatever happened, so dispatch drops any later answer for this id.
    awaiting_answers_.erase(id);
    if (!answered || !reply) co_return fail("the server did not answer the offer in time");
    const std::string answer = std::move(*reply);
    auto set = co_await gst_call<Status>(
        [&](auto cb) { emit_remote(publisher, GST_WEBRTC_SDP_TYPE_ANSWER, answer, std::move(cb)); }, answer_deadline);
    if (!set) co_return fail("the peer connection did not take the answer");
    if (!*set) co_return std::move(*set).take_error();
    // The sid from the server's TrackPublishedResponse for this cid.
    co_return published_[cid];
}

std::uint32_t random_ssrc() {
    // One generator serves all rooms; the mutex is needed because rooms run on different strands
    // and can publish at the same time.
    static std::mt19937 generator{std::random_device{}()};
    static std::mutex mu;
    std::lock_guard l(mu);
    // The lower bound of 1 keeps the SSRC from being zero.
    return std::uniform_int_distribution<std::uint32_t>(1, 0xFFFFFFF0u)(generator);
}

// Passed to the RTCP signal as user data and deleted by free_report_watch when the handler goes.
struct ReportWatch {
    std::uint32_t ssrc;
    std::weak_ptr<GstVideoSource> source;
};

// Called by GStreamer, not posted to the strand, so it reaches the source only through the
// source's own methods.
void on_receiving_rtcp(GObject*, GstBuffer* buffer, gpointer data) {
    auto* watch = static_cast<ReportWatch*>(data);
    auto source = watch->source.lock();
    // Once the source is gone, further reports are ignored while the handler stays connected.
    if (!source) return;
    GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
    if (!gst_rtcp_buffer_map(buffer, GST_MAP_READ, &rtcp)) return;
    GstRTCPPacket packet;
    for (gboolean more = gst_rtcp_buffer_get_first_packet(&rtcp, &packet); more; more = gst_rtcp_packet_move_to_next(&packet)) {
        const auto type = gst_rtcp_packet_get_type(&packet);
        // Only sender and receiver reports carry report blocks; other packets in the compound
        // packet are passed over.
        if (type != GST_RTCP_TYPE_RR && type != GST_RTCP_TYPE_SR) continue;
        const guint blocks = gst_rtcp_packet_get_rb_count(&packet);
        for (guint i = 0; i < blocks; ++i) {
            guint32 block_ssrc = 0, highest = 0, jitter = 0, lsr = 0, dlsr = 0;
            guint8 fraction = 0;
            gint32 lost = 0;
            gst_rtcp_packet_get_rb(&packet, i, &block_ssrc, &fraction, &lost, &highest, &jitter, &lsr, &dlsr);
            // The fraction lost is in 256ths, so a block reporting 64 gives 0.25; blocks about
            // other SSRCs are ignored.
            if (block_ssrc == watch->ssrc) source->on_loss_report(fraction / 256.0);
        }
    }
    gst_rtcp_buffer_unmap(&rtcp);
}

void free_report_watch(gpointer data, GClosure*) { delete static_cast<ReportWatch*>(data); }

// Receiver reports about `ssrc`, each once, feed the source's loss-based estimate (webrtcbin has
// no estimator of its own). The bundled transport is RTP session 0.
void watch_receiver_reports(WebrtcPeer& peer, std::uint32_t ssrc, const std::shared_ptr<GstVideoSource>& source) {
    auto rtpbin = element(peer.webrtc(), "rtpbin");
    GObject* session = nullptr;
    // The signal hands back a reference to session 0, which is released below once the handler is
    // connected.
    g_signal_emit_by_name(rtpbin.get(), "get-internal-session", 0u, &session);
    // The session keeps the ReportWatch until the handler is disconnected, then free_report_watch
    // deletes it.
    g_signal_connect_data(session, "on-receiving-rtcp", G_CALLBACK(on_receiving_rtcp), new ReportWatch{ssrc, source},
                          free_report_watch, GConnectFlags(0));
    g_object_unref(session);
}

// A sender branch linked to a new sending transceiver of webrtcbin.
struct Branch {
    GstElement* bin = nullptr;  // owned by the pipeline
    // A new reference from g_object_get, which the caller releases.
    GstWebRTCRTPTransceiver* transceiver = nullptr;
};

Result<Branch> add_branch(WebrtcPeer& peer, const std::string& description, const std::string& preferences, bool nack) {
    GError* error = nullptr;
    // TRUE makes ghost pads for the description's unlinked pads, which gives the bin the src pad
    // linked below.
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (error) {
        std::string text = error->message;
        g_error_free(error);
        return fail(text);
    }
    // From here on the pipeline owns the bin.
    gst_bin_add(GST_BIN(peer.pipeline()), bin);
    GstPad* src = gst_element_get_static_pad(bin, "src");
    // Each branch requests a new sink pad, so webrtcbin makes a new transceiver for it.
    GstPad* sink = gst_element_request_pad_simple(peer.webrtc(), "sink_%u");
    const bool linked = src && sink && gst_pad_link(src, sink) == GST_PAD_LINK_OK;
    Branch b{bin, nullptr};
    // Read only after a successful link, from the requested pad.
    if (linked) g_object_get(sink, "transceiver", &b.transceiver, nullptr);
    if (src) gst_object_unref(src);
    if (sink) gst_object_unref(sink);
    if (!linked || !b.transceiver) return fail("the sender could not be linked");
    // Codec preferences let the offer exist before the first frame reaches webrtcbin.
    CapsPtr caps(gst_caps_from_string(preferences.c_str()));
    // The transceiver only sends; nack turns retransmission requests on, which publish_video asks
    // for and publish_audio does not.
    g_object_set(b.transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences", caps.get(),
                 "do-nack", nack ? TRUE : FALSE, nullptr);
    // The pipeline is already playing from ensure_peer, so the new bin's state has to be raised to
    // match.
    gst_element_sync_state_with_parent(bin);
    return b;
}

asio::awaitable<Result<std::shared_ptr<Publication>>> RoomCore::publish_video(LocalVideoTrack track, VideoPublishOptions options) {
    // A lost or closed room refuses new tracks at once.
    if (closed_ || disconnected_) co_return fail("room closed");
    // One video track per room: video_ stays set once a publish succeeds.
    if (video_) co_return fail("a video track is already published");
    auto source = std::dynamic_pointer_cast<GstVideoSource>(track.source);
    // Only a GstVideoSource can be attached, because the branch pushes into its appsrc; a source
    // of any other type fails here.
    if (!source) co_return fail("not a source of this client");
    auto side = ensure_peer(publisher);
    if (!side) co_return std::move(side).take_error();
    // The sender's SSRC is chosen here and written into the codec preferences, so the offer
    // carries its a=ssrc lines (with the track id) before any frame has flowed.
    const std::uint32_t ssrc = random_ssrc();
    const std::string ssrc_text = std::to_string(ssrc);
    auto branch = add_branch(
        *(*side)->peer,
        "appsrc name=video_src is-live=true format=time do-timestamp=true "
        "caps=\"video/x-h264,stream-format=byte-stream,alignment=au\" ! h264parse config-interval=-1 "
        "! rtph264pay name=video_pay config-interval=-1 aggregate-mode=zero-latency mtu=1200 ssrc=" + ssrc_text + " "
        "! capsfilter caps=\"application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000\"",
        // Without profile-level-id: encoders write their own constraint flags and level (OpenH264
        // 42c01f, VA encoders others) and webrtcbin would refuse any stream but the preferred one.
        // The offer sent announces constrained baseline (sdp_announce_h264_profile).
        "application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000,packetization-mode=(string)1,"
        "level-asymmetry-allowed=(string)1,rtcp-fb-nack-pli=(boolean)true,"
        "rtcp-fb-ccm-fir=(boolean)true,rtcp-fb-transport-cc=(boolean)true,"
        "extmap-1=(string)http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01,ssrc=(uint)" + ssrc_text,
        true);
    if (!branch) co_return std::move(branch).take_error();
    auto pay = element(branch->bin, "video_pay");
    // The header extension named by twcc_uri gets id 1, matching extmap-1 in the codec
    // preferences; if it cannot be created, the track goes on without it.
    if (GstRTPHeaderExtension* twcc = gst_rtp_header_extension_create_from_uri(twcc_uri)) {
        gst_rtp_header_extension_set_id(twcc, 1);
        g_signal_emit_by_name(pay.get(), "add-extension", twcc);
        gst_object_unref(twcc);
    }
    auto appsrc = element(branch->bin, "video_src");
    // Attached before negotiation; from here on, on_peer_state reaches the source through video_.
    source->attach(appsrc.get(), options);
    video_ = source;
    // The transceiver reference from add_branch is not needed past this point.
    gst_object_unref(branch->transceiver);

    signal::AddTrackRequest request;
    request.set_name(track.name);
    request.set_type(signal::VIDEO);
    request.set_source(signal::SCREEN_SHARE);
    // The report's size is the source's.
    request.set_width(static_cast<std::uint32_t>(source->declared_width()));
    request.set_height(static_cast<std::uint32_t>(source->declared_height()));
    auto* layer = request.add_layers();
    layer->set_quality(signal::HIGH);
    layer->set_width(request.width());
    layer->set_height(request.height());
    // max_bitrate is 64-bit, so values above UINT32_MAX are clamped to fit the field.
    layer->set_bitrate(static_cast<std::uint32_t>(std::min<std::uint64_t>(options.max_bitrate, UINT32_MAX)));
    auto* codec = request.add_simulcast_codecs();
    // Required: negotiate_new_track writes the cid into this first simulcast codec.
    codec->set_codec("h264");
    auto sid = co_await negotiate_new_track("video", request);
    if (!sid) {
        // On failure the source is detached and video_ is cleared, so the check above no longer
        // refuses a later publish.
        video_->detach();
        video_.reset();
        co_return std::move(sid).take_error();
    }
    // Stored only now, so video_stats matches this SSRC only for a negotiated track.
    video_ssrc_ = ssrc;
    const bool up = co_await changes_.wait_until(
        [&] {
            const auto st = peers_[publisher].state;
            return st == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED || st == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED ||
                   closed_ || disconnected_;
        },
        after(options_.limits.publisher_connected));
    // Fails when the publisher connection does not come up in time, even though the server has
    // already published the track.
    if (!up || peers_[publisher].state != GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED)
        co_return fail("the publisher connection did not connect");
    // The RTP session exists once the transport does.
    watch_receiver_reports(*peers_[publisher].peer, ssrc, source);
    // The video publication gets no audio source, so muting it only signals the server.
    co_return std::shared_ptr<Publication>(std::make_shared<GstPublication>(weak_from_this(), *sid, nullptr));
}

asio::awaitable<Result<std::shared_ptr<Publication>>> RoomCore::publish_audio(LocalAudioTrack track) {
    if (closed_ || disconnected_) co_return fail("room closed");
    if (audio_) co_return fail("an audio track is already published");
    auto source = std::dynamic_pointer_cast<GstAudioSource>(track.source);
    if (!source) co_return fail("not a source of this client");
    auto side = ensure_peer(publisher);
    if (!side) co_return std::move(side).take_error();
    const std::string ssrc_text = std::to_string(random_ssrc());
    // max-bytes 19200 is 100 ms of the caps' audio: 48000 Hz × 2 channels × 2 bytes × 0.1 s. With
    // block=true a full queue stalls capture_frame instead of dropping frames.
    auto branch = add_branch(*(*side)->peer,
                             "appsrc name=audio_src is-live=true format=time do-timestamp=true block=true max-bytes=19200 "
                             "caps=\"audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved\" "
                             "! volume name=audio_volume ! audioconvert ! opusenc frame-size=10 ! rtpopuspay ssrc=" + ssrc_text + " "
                             "! capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000\"",
                             "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
                             "encoding-params=(string)2,sprop-stereo=(string)1,stereo=(string)1,ssrc=(uint)" + ssrc_text,
                             false);
    if (!branch) co_return std::move(branch).take_error();
    auto appsrc = element(branch->bin, "audio_src");
    auto volume = element(branch->bin, "audio_volume");
    source->attach(appsrc.get(), volume.get());
    audio_ = source;
    gst_object_unref(branch->transceiver);

    signal::AddTrackRequest request;
    request.set_name(track.name);
    request.set_type(signal::AUDIO);
    request.set_source(signal::SCREEN_SHARE_AUDIO);
    request.set_stereo(true);
    // Unlike video, no wait for the publisher to connect follows; the track is returned once the
    // answer is set.
    auto sid = co_await negotiate_new_track("audio", request);
    if (!sid) {
        audio_->detach();
        audio_.reset();
        co_return std::move(sid).take_error();
    }
    // The publication carries the source, so its mute also silences the volume element.
    co_return std::shared_ptr<Publication>(std::make_shared<GstPublication>(weak_from_this(), *sid, source));
}

asio::awaitable<Status> RoomCore::set_muted(std::string sid, bool muted, std::shared_ptr<GstAudioSource> audio) {
    if (closed_) co_return fail("room closed");
    // The local mute happens first and stays in effect even if the request never leaves.
    if (audio) audio->set_muted(muted);
    signal::SignalRequest request;
    request.mutable_mute()->set_sid(sid);
    request.mutable_mute()->set_muted(muted);
    // Reports success without waiting for the server.
    send(request);
    co_return Status{};
}

asio::awaitable<Result<std::vector<OutboundRtpStats>>> RoomCore::video_stats() {
    // Fails unless a video track is published and the publisher peer exists.
    if (closed_ || !video_ || !peers_[publisher].peer) co_return fail("no transceiver found for track");
    WebrtcPeer* peer = peers_[publisher].peer.get();
    // Bounded at 2 s.
    auto stats = co_await gst_call<Result<GstStructure*>>([&](auto cb) { peer->stats(std::move(cb)); }, after(Millis(2000)));
    if (!stats) co_return fail("get_stats cancelled");
    if (!*stats) co_return std::move(*stats).take_error();
    GstStructure* all = **stats;
    std::vector<OutboundRtpStats> out;
    // The answer is one structure whose fields are per-stream structures; fields that are not
    // structures are skipped.
    const int n = gst_structure_n_fields(all);
    for (int i = 0; i < n; ++i) {
        const GValue* v = gst_structure_get_value(all, gst_structure_nth_field_name(all, i));
        if (!GST_VALUE_HOLDS_STRUCTURE(v)) continue;
        const GstStructure* s = gst_value_get_structure(v);
        GstWebRTCStatsType type;
        guint ssrc = 0;
        // webrtcbin mislabels the kind of bundled streams: the video entry is found by its SSRC.
        if (!gst_structure_get(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, "ssrc", G_TYPE_UINT, &ssrc, nullptr) ||
            type != GST_WEBRTC_STATS_OUTBOUND_RTP || ssrc != video_ssrc_)
            continue;
        OutboundRtpStats e;
        guint64 bytes = 0;
        gst_structure_get_uint64(s, "bytes-sent", &bytes);
        e.bytes_sent = bytes;
        // Only the byte count comes from webrtcbin; size, frame count, frame rate and bitrate come
        // from the video source's own counters.
        e.frame_width = video_->sent_width();
        e.frame_height = video_->sent_height();
        e.frames_encoded = video_->frames_encoded();
        e.frames_per_second = video_->frames_per_second();
        e.target_bitrate = static_cast<double>(video_->target_bitrate());
        e.encoder_implementation = video_->software() ? "OpenH264" : "hardware";
        // Reported as limited by bandwidth whenever the source's target is below its ceiling, for
        // example 1.5 Mb/s against 3 Mb/s.
        e.quality_limitation_reason = video_->target_bitrate() < video_->bitrate_ceiling() ? "Bandwidth" : "None";
        out.push_back(std::move(e));
    }
    // The stats structure is owned here and freed after the walk.
    gst_structure_free(all);
    co_return out;
}

asio::awaitable<void> RoomCore::close() {
    // A second close, such as the one from GstRoom's destructor after an explicit close, does
    // nothing.
    if (closed_) co_return;
    closed_ = true;
    // Set and announced first, which wakes every wait that checks closed_ and makes pending
    // gst_calls give up.
    changes_.notify();
    if (ping_timer_) ping_timer_->cancel();
    if (channel_) {
        signal::SignalRequest leave;
        // The leave tells the server not to expect a reconnect.
        leave.mutable_leave()->set_can_reconnect(false);
        leave.mutable_leave()->set_reason(signal::CLIENT_INITIATED);
        leave.mutable_leave()->set_action(signal::LeaveRequest::DISCONNECT);
        send(leave);
        // Waits at most the close limit for the channel to shut down.
        co_await channel_->close(options_.limits.close);
    }
    // Detaching the audio source sends end-of-stream, which frees a producer blocked on its full
    // queue.
    if (video_) video_->detach();
    if (audio_) audio_->detach();
    // The peers are moved out so they are destroyed in the blocking task below; peers_ keeps sides
    // with no peer.
    std::vector<std::unique_ptr<WebrtcPeer>> peers;
    for (auto& [target, side] : peers_)
        if (side.peer) peers.push_back(std::move(side.peer));
    // Stopping a pipeline joins its threads: not on a runtime worker.
    if (!peers.empty()) co_await runtime::run_blocking([peers = std::move(peers)]() mutable { peers.clear(); });
}

// Public handle over a shared RoomCore: each call hops to the core's strand, and the core outlives
// the handle until its close finishes.
class GstRoom final : public Room {
public:
    explicit GstRoom(std::shared_ptr<RoomCore> core) : core_(std::move(core)) {}
    // The last holder gone: the room leaves and tears down by itself.
    ~GstRoom() override {
        auto core = core_;
        // The coroutine holds its own shared_ptr, so the core stays alive until close completes
        // after the handle is gone.
        runtime::spawn(core->strand(), [](std::shared_ptr<RoomCore> c) -> asio::awaitable<void> { co_await c->close(); }(core));
    }

    asio::awaitable<Result<std::shared_ptr<Publication>>> publish_video(LocalVideoTrack track, VideoPublishOptions options) override {
        // Runs on the room's strand, so the core's state is only touched there.
        co_return co_await on_strand(core_->strand(), core_->publish_video(std::move(track), options));
    }
    asio::awaitable<Result<std::shared_ptr<Publication>>> publish_audio(LocalAudioTrack track) override {
        co_return co_await on_strand(core_->strand(), core_->publish_audio(std::move(track)));
    }
    asio::awaitable<Result<std::vector<OutboundRtpStats>>> video_stats() override {
        co_return co_await on_strand(core_->strand(), core_->video_stats());
    }
    asio::awaitable<void> close() override {
        // close returns void, so it is spawned directly instead of through on_strand, which needs
        // a value.
        co_await asio::co_spawn(core_->strand(), core_->close(), asio::use_awaitable);
    }
    // Reads the atomic flag without hopping to the strand.
    bool disconnected() const override { return core_->disconnected(); }
    // Lets room_holdings reach the core.
    const std::shared_ptr<RoomCore>& core() const { return core_; }

private:
    std::shared_ptr<RoomCore> core_;
};

// webrtcbin's DTLS elements share one certificate, made (a new RSA key, a tenth of a second or
// two of CPU) when the first of them is, which is while the first room answers the server's
// offer. Making one on the blocking pool as soon as a room starts to connect moves that work off
// the join's path.
void prepare_dtls_certificate() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The element is made on the blocking pool and dropped at once; only its side effect of
        // making the shared certificate matters.
        asio::post(runtime::blocking_pool(), [] {
            ObjectPtr<GstElement> dec(gst_element_factory_make("dtlsdec", nullptr));
            // The floating reference is sunk, so the handle holds a normal one.
            if (dec) gst_object_ref_sink(dec.get());
        });
    });
}

class GstMediaClient final : public MediaClient {
public:
    explicit GstMediaClient(std::string version) : version_(std::move(version)) {}

    asio::awaitable<Result<std::shared_ptr<Room>>> connect_room(std::string url, std::string token, RoomOptions options) override {
        if (auto st = ensure_init(); !st) co_return std::move(st).take_error();
        prepare_dtls_certificate();
        // Each room gets its own strand on the shared io context, so rooms run side by side while
        // each room's state stays serialised.
        auto strand = asio::make_strand(runtime::io());
        auto core = std::make_shared<RoomCore>(strand, std::move(options), version_);
        auto joined = co_await on_strand(strand, core->join(std::move(url), std::move(token)));
        if (!joined) {
            // A failed join still closes the core, which sends a leave if a channel opened and
            // tears down any peer made meanwhile.
            co_await asio::co_spawn(strand, core->close(), asio::use_awaitable);
            co_return std::move(joined).take_error();
        }
        // The handle's destructor closes the room once the last holder lets go.
        co_return std::shared_ptr<Room>(std::make_shared<GstRoom>(std::move(core)));
    }

    std::shared_ptr<VideoSource> new_native_video_source(std::uint32_t width, std::uint32_t height, bool screen_content,
                                                         bool placeholder_frames) override {
        // Made without a room; it is attached only when published.
        return std::make_shared<GstVideoSource>(width, height, screen_content, placeholder_frames);
    }

    std::shared_ptr<AudioSource> new_native_audio_source() override { return std::make_shared<GstAudioSource>(); }

private:
    std::string version_;
};

}  // namespace
}  // namespace gst

asio::awaitable<RoomHoldings> room_holdings(Room& room) {
    // Rooms of other clients, such as FakeRoom, report zeros.
    auto* gst_room = dynamic_cast<gst::GstRoom*>(&room);
    if (!gst_room) co_return RoomHoldings{};
    auto core = gst_room->core();
    // Read on the strand, where the counters are written.
    co_return co_await gst::on_strand(
        core->strand(), [](std::shared_ptr<gst::RoomCore> c) -> asio::awaitable<RoomHoldings> { co_return c->holdings(); }(core));
}

std::unique_ptr<MediaClient> make_gst_media_client(std::string client_version) {
    return std::make_unique<gst::GstMediaClient>(std::move(client_version));
}

}  // namespace quorl::media

/*
 * Captures the sound of chosen programs from a PulseAudio server on a threaded main loop. Once the
 * context is ready it subscribes to sink-input events and lists the existing sink-inputs. Each
 * sink-input that captures_stream accepts starts a lookup of its sink, and that sink's monitor
 * source gets a record stream limited to the one sink-input. on_read pushes each stream's bytes
 * into a StreamMixer keyed by sink-input, and read() waits on the condition variable for mixed
 * output or a failure. start_capture returns only after the first listing has ended, while
 * probe_server just checks that a connection becomes ready, on a plain loop run in place.
 */
#include "platform/audio/pulse/pulse_capture.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>

#include "core/text.h"
#include "platform/audio/pulse/pulse_handles.h"
#include "platform/audio/stream_mixer.h"

namespace quorl::audio::pulse {
namespace {

using std::chrono::milliseconds;

// Matches the constants of the audio facility: float32 little-endian, 48000 Hz, 2 channels, so one
// 10 ms chunk is 480 frames × 8 bytes = 3840 bytes.
constexpr pa_sample_spec capture_spec{PA_SAMPLE_FLOAT32LE, sample_rate, channel_count};

// The process a sink-input names, when it names one.
std::optional<std::uint32_t> stream_process(const pa_sink_input_info& info) {
    // The process id property is text.
    const char* pid = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!pid) return std::nullopt;
    auto v = parse_u64(pid);
    // Unparsable text, 0 or a value beyond 32 bits counts as naming no process, which
    // captures_stream treats as foreign.
    if (!v || *v == 0 || *v > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

// The callbacks run on the main loop's thread. What they share with the reader (the mixer, the
// failure, the end of the first listing) is under `mu_`; the PulseAudio objects are touched only
// on that thread, or by the owner while the thread is stopped.
class PulseCapture final : public LoopbackCapture {
public:
    // The process source is held by reference and must outlive the capture.
    PulseCapture(LoopbackTarget target, proc::ProcessSource& processes) : target_(target), processes_(processes) {}

    ~PulseCapture() override {
        // Once the loop's thread has stopped no callback runs: then the streams and the context go.
        if (loop_) pa_threaded_mainloop_stop(loop_.get());
        // Streams are made on the context, so they are released before it; the loop goes last,
        // with its member.
        lookups_.clear();
        streams_.clear();
        context_.reset();
    }

    // The state callback is set before connecting so the ready state cannot pass unseen.
    Status open(const std::optional<std::string>& server, milliseconds timeout) {
        loop_.reset(pa_threaded_mainloop_new());
        if (!loop_) return fail("PulseAudio: the main loop cannot be made");
        auto props = program_properties();
        context_.reset(pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_.get()), "Quorl", props.get()));
        if (!context_) return fail("PulseAudio: the connection cannot be made");
        pa_context_set_state_callback(context_.get(), on_context_state, this);
        // With PA_CONTEXT_NOAUTOSPAWN no server is started when none runs; the connection just
        // fails.
        if (pa_context_connect(context_.get(), server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return fail(error_text(pa_context_errno(context_.get())));
        if (pa_threaded_mainloop_start(loop_.get()) < 0) return fail("PulseAudio: the main loop cannot start");
        std::unique_lock l(mu_);
        // The wait ends at the end of the first listing or at the first failure; on timeout the
        // caller destroys the capture, which stops the loop.
        if (!cv_.wait_for(l, timeout, [this] { return listed_ || failure_.has_value(); }))
            return fail("the audio server does not answer");
        if (failure_) return fail(*failure_);
        return {};
    }

    Status read(std::vector<std::uint8_t>& out, milliseconds timeout) override {
        std::unique_lock l(mu_);
        // Output is taken before the failure is checked, so sound mixed before a break is
        // delivered first and the failure comes on a later call.
        cv_.wait_for(l, timeout, [this] { return mixer_.has_output() || failure_.has_value(); });
        if (mixer_.has_output()) {
            mixer_.take(out);
            return {};
        }
        if (failure_) return fail(*failure_);
        return {};
    }

private:
    // One sink info asked for: the monitor of the sink that a chosen sink-input plays to.
    struct Lookup {
        PulseCapture* self;
        std::uint32_t sink_input;
    };

    static void on_context_state(pa_context* c, void* data) {
        auto* self = static_cast<PulseCapture*>(data);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY: {
            // Subscribe before listing, so that no sink-input falls between the two.
            pa_context_set_subscribe_callback(c, on_subscribe, self);
            forget(pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
            pa_operation* op = pa_context_get_sink_input_info_list(c, on_listed, self);
            // Without a listing open would wait forever for its end, so the failure is set at
            // once.
            if (!op) self->set_failure(error_text(pa_context_errno(c)));
            forget(op);
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->set_failure(error_text(pa_context_errno(c)));
            break;
        default:
            break;
        }
    }

    // eol below 0 is an error, above 0 the end of the list, which releases open; 0 carries one
    // sink-input.
    static void on_listed(pa_context* c, const pa_sink_input_info* info, int eol, void* data) {
        auto* self = static_cast<PulseCapture*>(data);
        if (eol < 0) {
            self->set_failure(error_text(pa_context_errno(c)));
        } else if (eol > 0) {
            std::lock_guard l(self->mu_);
            self->listed_ = true;
            self->cv_.notify_all();
        } else if (info) {
            self->consider(*info);
        }
    }

    static void on_subscribe(pa_context* c, pa_subscription_event_type_t t, std::uint32_t index, void* data) {
        auto* self = static_cast<PulseCapture*>(data);
        // Only sink-input events matter; removals are left to the stream's own state callback.
        if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
        const auto type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // A new sink-input, or one that moved to another sink (which ends its monitor stream).
        if (type != PA_SUBSCRIPTION_EVENT_NEW && type != PA_SUBSCRIPTION_EVENT_CHANGE) return;
        // A sink-input still streaming is skipped; once its stream is dropped, a later event asks
        // for it again.
        if (self->streams_.count(index)) return;
        forget(pa_context_get_sink_input_info(c, index, on_sink_input, self));
    }

    static void on_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void* data) {
        // Only entries matter here; the end of the answer and errors are ignored.
        if (eol == 0 && info) static_cast<PulseCapture*>(data)->consider(*info);
    }

    static void on_sink(pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* lookup = static_cast<Lookup*>(data);
        PulseCapture* self = lookup->self;
        if (eol == 0 && info) {
            // The lookup stays listed after the entry and is removed when the answer ends, so
            // consider meanwhile skips the same sink-input.
            self->open_stream(lookup->sink_input, info->monitor_source_name);
            return;
        }
        // End of the answer, or the sink is gone: the lookup is over.
        self->lookups_.remove_if([lookup](const Lookup& l) { return &l == lookup; });
    }

    static void on_stream_state(pa_stream* s, void* data) {
        const auto state = pa_stream_get_state(s);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            static_cast<PulseCapture*>(data)->drop_stream(pa_stream_get_monitor_stream(s));
    }

    static void on_read(pa_stream* s, std::size_t, void* data) {
        auto* self = static_cast<PulseCapture*>(data);
        const std::uint32_t id = pa_stream_get_monitor_stream(s);
        std::lock_guard l(self->mu_);
        // Drains every fragment now readable, not just one per callback.
        while (pa_stream_readable_size(s) > 0) {
            const void* bytes = nullptr;
            std::size_t n = 0;
            // A failed peek or an empty buffer stops the drain.
            if (pa_stream_peek(s, &bytes, &n) < 0 || n == 0) break;
            if (bytes) self->mixer_.push(id, static_cast<const std::uint8_t*>(bytes), n);
            else self->mixer_.push_silence(id, n);  // a hole in the stream
            pa_stream_drop(s);
        }
        // Readers are only woken when the mixer has something to hand out.
        if (self->mixer_.has_output()) self->cv_.notify_all();
    }

    void consider(const pa_sink_input_info& info) {
        // The same sink-input can arrive both from the listing and from a subscription event; the
        // stream and the lookup in flight both stop duplicates.
        if (streams_.count(info.index)) return;
        for (const auto& l : lookups_)
            if (l.sink_input == info.index) return;
        if (!captures_stream(target_, stream_process(info), processes_)) return;
        // The lookup is added before the request so its address can be passed, and taken back if
        // the request cannot be made.
        Lookup& lookup = lookups_.emplace_back(Lookup{this, info.index});
        pa_operation* op = pa_context_get_sink_info_by_index(context_.get(), info.sink, on_sink, &lookup);
        if (!op) {
            lookups_.pop_back();
            return;
        }
        pa_operation_unref(op);
    }

    // A record stream on the sink's monitor that carries only this sink-input's sound.
    void open_stream(std::uint32_t sink_input, const char* monitor) {
        // On any early return the new stream is not kept.
        if (streams_.count(sink_input) || !monitor) return;
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        Stream s(pa_stream_new(context_.get(), "share audio", &capture_spec, &map));
        // Limits the monitor recording to this one sink-input's sound.
        if (!s || pa_stream_set_monitor_stream(s.get(), sink_input) < 0) return;
        pa_stream_set_state_callback(s.get(), on_stream_state, this);
        pa_stream_set_read_callback(s.get(), on_read, this);
        pa_buffer_attr attr;
        // UINT32_MAX leaves these fields to the server's defaults.
        attr.maxlength = UINT32_MAX;
        attr.tlength = UINT32_MAX;
        attr.prebuf = UINT32_MAX;
        attr.minreq = UINT32_MAX;
        // With PA_STREAM_ADJUST_LATENCY this asks for fragments of one 10 ms chunk, 3840 bytes.
        attr.fragsize = static_cast<std::uint32_t>(chunk_bytes);
        // PA_STREAM_DONT_MOVE makes the stream fail rather than follow its source elsewhere, which
        // drops it and lets a later event look up the new sink.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(s.get(), monitor, &attr, flags) < 0) return;
        streams_.emplace(sink_input, std::move(s));
    }

    void drop_stream(std::uint32_t sink_input) {
        // streams_ is touched only on the loop's thread, so it needs no lock; the mixer does.
        streams_.erase(sink_input);
        std::lock_guard l(mu_);
        mixer_.remove(sink_input);
        // When the mixer has output after the removal, waiting readers are woken.
        if (mixer_.has_output()) cv_.notify_all();
    }

    void set_failure(std::string text) {
        std::lock_guard l(mu_);
        // Only the first failure is kept; both the opening wait and read wake on it.
        if (!failure_) failure_ = std::move(text);
        cv_.notify_all();
    }

    const LoopbackTarget target_;
    proc::ProcessSource& processes_;

    std::mutex mu_;
    std::condition_variable cv_;
    StreamMixer mixer_;
    std::optional<std::string> failure_;
    // Set once, at the end of the first listing.
    bool listed_ = false;

    // Declared so that the lookups and streams go before the context, and the context before the
    // loop.
    ThreadedMainloop loop_;
    Context context_;
    std::map<std::uint32_t, Stream> streams_;  // by sink-input
    std::list<Lookup> lookups_;
};

}  // namespace

Result<std::unique_ptr<LoopbackCapture>> start_capture(const std::optional<std::string>& server, LoopbackTarget target,
                                                       proc::ProcessSource& processes, milliseconds timeout) {
    auto capture = std::make_unique<PulseCapture>(target, processes);
    // On failure the capture is destroyed here, which stops its loop before the error is returned.
    if (auto opened = capture->open(server, timeout); !opened) return std::move(opened).take_error();
    return std::unique_ptr<LoopbackCapture>(std::move(capture));
}

bool probe_server(const std::optional<std::string>& server, milliseconds timeout) {
    // A plain loop iterated in place below; no thread is started.
    Mainloop loop(pa_mainloop_new());
    if (!loop) return false;
    auto props = program_properties();
    Context context(pa_context_new_with_proplist(pa_mainloop_get_api(loop.get()), "Quorl", props.get()));
    if (!context) return false;
    if (pa_context_connect(context.get(), server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto state = pa_context_get_state(context.get());
        if (state == PA_CONTEXT_READY) return true;
        // PA_CONTEXT_IS_GOOD is false for the failed and terminated states, which end the probe.
        if (!PA_CONTEXT_IS_GOOD(state)) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        // The loop waits at most the time left, in microseconds and capped at INT_MAX: a 2000 ms
        // timeout gives 2000000 at first.
        if (pa_mainloop_prepare(loop.get(), static_cast<int>(std::min<long long>(left, INT_MAX))) < 0) return false;
        if (pa_mainloop_poll(loop.get()) < 0) return false;
        if (pa_mainloop_dispatch(loop.get()) < 0) return false;
    }
}

}  // namespace quorl::audio::pulse

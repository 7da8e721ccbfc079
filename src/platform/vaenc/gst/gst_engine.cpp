// One encoder is one pipeline: appsrc (NV12) ! [videoconvert !] encoder ! capsfilter (H.264
// byte-stream, whole access units) ! appsink. The source asks for a picture only when its queue
// is empty and its streaming thread is free, that is when the encoder has finished the last one;
// that request is the encoder's "need input" event, raised once until a picture answers it.
// Encoded units are copied out of the sink's streaming thread into the same event queue, and bus
// errors are kept from the posting thread, so the caller never waits on GStreamer.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <cstring>
#include <deque>
#include <mutex>

#include "platform/vaenc/gst/element_settings.h"
#include "platform/vaenc/gst/gst_common.h"
#include "platform/vaenc/h264_encoder.h"

namespace quorl::vaenc {

namespace {

using gst::Caps;
using gst::error_text;

// What the streaming threads share with the caller.
struct Shared {
    // Guards every other field. The appsrc and appsink streaming threads, the thread posting a bus
    // message, and the caller all take it.
    std::mutex mu;
    // Filled by on_need_data and on_new_sample, and drained from the front by next_event.
    std::deque<EncoderEvent> events;
    bool requested = false;  // a need_input event went out and no picture has answered it yet
    // Holds the first bus error only. Once it is set, next_event fails on every call and
    // start_error reports it.
    std::optional<std::string> error;
};

// Runs synchronously in whichever thread posts the message, so it takes the lock. Only the first
// error's text is stored; later errors leave it unchanged.
GstBusSyncReply on_bus_message(GstBus*, GstMessage* message, gpointer data) {
    auto* shared = static_cast<Shared*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        {
            std::lock_guard lock(shared->mu);
            if (!shared->error) shared->error = error_text(error);
        }
        // The parsed error and debug string belong to this handler and are freed once their text
        // is copied.
        if (error) g_error_free(error);
        g_free(debug);
    }
    // Nothing else is wanted; dropping every message keeps the bus from growing.
    gst_message_unref(message);
    // A message the sync handler drops is the handler's to release, hence the unref just above.
    return GST_BUS_DROP;
}

// Turns appsrc's need-data calls into at most one need_input event per picture. For example, two
// calls before the caller submits give one event, because requested stays true until submit clears
// it.
void on_need_data(GstAppSrc* src, guint, gpointer data) {
    auto* shared = static_cast<Shared*>(data);
    std::lock_guard lock(shared->mu);
    // The source asks again after spurious wake-ups and may ask just before a picture arrives;
    // only an empty queue with no request outstanding is a new request.
    if (shared->requested || gst_app_src_get_current_level_buffers(src) > 0) return;
    shared->requested = true;
    shared->events.push_back(EncoderEvent{});
}

// Runs on the sink's streaming thread. It copies the access unit out of the sample so the sample
// can be released at once. It converts the PTS from nanoseconds to microseconds (33366666 ns
// becomes 33366 us) and marks a unit without the delta flag as a clean point.
GstFlowReturn on_new_sample(GstAppSink* sink, gpointer data) {
    auto* shared = static_cast<Shared*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    // A null sample is reported upstream as FLUSHING, and no event is queued.
    if (!sample) return GST_FLOW_FLUSHING;
    EncoderEvent event;
    event.kind = EncoderEvent::Kind::output;
    if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
        GstMapInfo map;
        // If the map fails, the output event still goes out, with empty data.
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            event.data.assign(map.data, map.data + map.size);
            gst_buffer_unmap(buffer, &map);
        }
        if (GST_BUFFER_PTS_IS_VALID(buffer)) event.timestamp_us = GST_BUFFER_PTS(buffer) / 1000;
        event.clean_point = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    }
    gst_sample_unref(sample);
    // The lock is taken only after the copy and the release, so next_event never waits on them.
    std::lock_guard lock(shared->mu);
    shared->events.push_back(std::move(event));
    return GST_FLOW_OK;
}

// Only open creates one, and it calls start before handing it out. submit, force_key_frame and
// set_bitrate rely on the elements that start added.
class GstH264Encoder : public H264Encoder {
public:
    // ref_sink turns the new pipeline's floating reference into the one that pipeline_ holds.
    GstH264Encoder() : pipeline_(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr)))) {}

    ~GstH264Encoder() override {
        // Stops the streaming threads (pending output is dropped) and lets go of the pipeline
        // before the state its callbacks share goes.
        if (!pipeline_) return;
        // Going to NULL stops the streaming threads, so no callback is still using shared_ when
        // the members are destroyed after this body.
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        gst::Ref<GstBus> bus(gst_pipeline_get_bus(GST_PIPELINE(pipeline_.get())));
        // Removing the sync handler keeps a message posted during teardown from reaching shared_.
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
        pipeline_.reset();
    }

    // Makes the encoder, then appsrc, an optional videoconvert, capsfilter and appsink, and links
    // them in pipeline order. It sets their caps and callbacks, goes to READY, checks formats,
    // then goes to PLAYING. On any failure the partly built pipeline is left for the destructor.
    Status start(const std::string& name, const EncoderSettings& settings) {
        if (!pipeline_) return fail(error_text("GStreamer made no pipeline", 0));
        // The encoder is made first because configure_element decides whether a converter is
        // needed and which profile and bitrate property apply.
        encoder_ = add(name.c_str());
        if (!encoder_) return fail(error_text("no GStreamer element " + name, 0));
        auto controls = gst::configure_element(encoder_, name, settings);
        if (!controls) return fail(error_text(controls.error(), 0));
        controls_ = std::move(controls).value();

        src_ = add("appsrc");
        GstElement* convert = controls_.converts_input ? add("videoconvert") : nullptr;
        GstElement* filter = add("capsfilter");
        sink_ = add("appsink");
        // The converter is checked only when configure_element asked for one.
        if (!src_ || !filter || !sink_ || (controls_.converts_input && !convert))
            return fail(error_text("GStreamer's base elements are missing", 0));

        // For 1920x1080 NV12 this gives a 1920-byte Y stride, a UV plane of 540 rows of 1920
        // bytes, and a total of 3110400 bytes. submit copies into this layout.
        gst_video_info_set_format(&info_, GST_VIDEO_FORMAT_NV12, settings.width, settings.height);
        info_.fps_n = static_cast<gint>(settings.fps);
        info_.fps_d = 1;
        gst_video_colorimetry_from_string(&info_.colorimetry, GST_VIDEO_COLORIMETRY_BT601);
        Caps input(gst_video_info_to_caps(&info_));
        // A live source in TIME format that stamps nothing itself: submit sets PTS and duration.
        // With block FALSE a push never waits, and callbacks replace signals.
        g_object_set(src_, "caps", input.get(), "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", FALSE,
                     "block", FALSE, "emit-signals", FALSE, nullptr);

        // Byte-stream with whole access units, so each appsink sample is one Annex-B unit, as
        // EncoderEvent describes. The profile is pinned only when configure_element names one.
        Caps output(gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream", "alignment",
                                        G_TYPE_STRING, "au", nullptr));
        if (!controls_.profile.empty())
            gst_caps_set_simple(output.get(), "profile", G_TYPE_STRING, controls_.profile.c_str(), nullptr);
        g_object_set(filter, "caps", output.get(), nullptr);
        // With sync FALSE each unit is handed over as soon as it is made, not at its timestamp.
        // With async FALSE the sink does not hold the state change waiting for a first sample.
        g_object_set(sink_, "sync", FALSE, "async", FALSE, "emit-signals", FALSE, "enable-last-sample", FALSE, nullptr);

        const bool linked = convert ? gst_element_link_many(src_, convert, encoder_, filter, sink_, nullptr)
                                    : gst_element_link_many(src_, encoder_, filter, sink_, nullptr);
        if (!linked) return fail(error_text(name + " cannot be linked between NV12 pictures and H.264", 0));

        gst::Ref<GstBus> bus(gst_pipeline_get_bus(GST_PIPELINE(pipeline_.get())));
        // All three callbacks get a pointer to shared_, a member of this object; the destructor
        // stops the pipeline before shared_ goes.
        gst_bus_set_sync_handler(bus.get(), on_bus_message, &shared_, nullptr);
        GstAppSrcCallbacks src_callbacks{};
        src_callbacks.need_data = on_need_data;
        gst_app_src_set_callbacks(GST_APP_SRC(src_), &src_callbacks, &shared_, nullptr);
        GstAppSinkCallbacks sink_callbacks{};
        sink_callbacks.new_sample = on_new_sample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink_), &sink_callbacks, &shared_, nullptr);

        // In READY the element has opened its device, so its formats are the device's own.
        if (gst_element_set_state(pipeline_.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE)
            return fail(start_error(name + " did not open"));
        // Checks the converter when there is one, since that is where NV12 pictures enter the
        // chain; otherwise it checks the encoder itself.
        if (Status formats = check_formats(name, convert ? convert : encoder_, output.get()); !formats) return formats;
        if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            return fail(start_error(name + " did not start"));
        return {};
    }

    // Takes the lock only to pop the oldest event. Once a bus error is stored, it fails even while
    // events are still queued.
    Result<std::optional<EncoderEvent>> next_event() override {
        std::lock_guard lock(shared_.mu);
        if (shared_.error) return fail(*shared_.error);
        if (shared_.events.empty()) return std::optional<EncoderEvent>{};
        std::optional<EncoderEvent> event(std::move(shared_.events.front()));
        shared_.events.pop_front();
        return event;
    }

    // Copies the caller's picture into a new buffer laid out as info_ describes, stamps it in
    // nanoseconds and pushes it. Width and height must equal the opened ones exactly.
    Status submit(const Nv12View& picture, std::uint64_t timestamp_us, std::uint64_t duration_us) override {
        if (picture.width != static_cast<std::uint32_t>(GST_VIDEO_INFO_WIDTH(&info_)) ||
            picture.height != static_cast<std::uint32_t>(GST_VIDEO_INFO_HEIGHT(&info_)))
            return fail(error_text("the picture is not of the encoder's size", 0));
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info_), nullptr);
        if (!buffer) return fail(error_text("no memory for the picture", 12));
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            gst_buffer_unref(buffer);
            return fail(error_text("the picture's buffer cannot be written", 0));
        }
        // The element's own layout (rows padded to 4 bytes) may differ from the caller's.
        copy_plane(map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info_, 0), GST_VIDEO_INFO_PLANE_STRIDE(&info_, 0),
                   picture.y, picture.y_stride, picture.width, picture.height);
        // The UV plane has half the rows, rounded up, and each row holds a U and V byte per column
        // pair. For example, width 1279 and height 719 give 360 rows of 1280 bytes.
        copy_plane(map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info_, 1), GST_VIDEO_INFO_PLANE_STRIDE(&info_, 1),
                   picture.uv, picture.uv_stride, (picture.width + 1) / 2 * 2, (picture.height + 1) / 2);
        gst_buffer_unmap(buffer, &map);
        // Microseconds to GStreamer nanoseconds: 33333 us becomes 33333000 ns.
        GST_BUFFER_PTS(buffer) = timestamp_us * 1000;
        GST_BUFFER_DURATION(buffer) = duration_us * 1000;

        // Clearing requested lets the next need-data call raise a new need_input event. Doing it
        // under the lock orders it against on_need_data.
        std::lock_guard lock(shared_.mu);
        shared_.requested = false;
        // push_buffer takes the buffer whatever it returns, so no unref follows a failure.
        const GstFlowReturn flow = gst_app_src_push_buffer(GST_APP_SRC(src_), buffer);
        if (flow != GST_FLOW_OK)
            return fail(error_text(std::string("the encoder takes no pictures: ") + gst_flow_get_name(flow),
                                   static_cast<unsigned>(flow)));
        return {};
    }

    // Sends an upstream force-key-unit event that asks for all headers. The counter gives each
    // request its own sequence number, starting at 1.
    Status force_key_frame() override {
        GstEvent* event = gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, ++key_requests_);
        if (!gst_element_send_event(encoder_, event)) return fail(error_text("the encoder refused a key frame request", 0));
        return {};
    }

    // Fails unless the property can change in PLAYING and holds a guint. The value is scaled to
    // the element's unit: 2500000 bit/s becomes 2500 for a VA element that counts kbit/s.
    Status set_bitrate(std::uint32_t bps) override {
        if (controls_.bitrate_property.empty()) return fail(error_text("the encoder's bitrate cannot be set", 0));
        const char* property = controls_.bitrate_property.c_str();
        GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(encoder_), property);
        if (!spec || !(spec->flags & GST_PARAM_MUTABLE_PLAYING) || G_PARAM_SPEC_VALUE_TYPE(spec) != G_TYPE_UINT)
            return fail(error_text("the encoder's bitrate cannot change while it runs", 0));
        g_object_set(encoder_, property, static_cast<guint>(bps / controls_.bitrate_unit), nullptr);
        return {};
    }

private:
    // Makes an element and adds it to the pipeline, which then owns it. Returns null when the
    // factory is missing or the bin refuses the element; in the second case the element is
    // released here.
    GstElement* add(const char* factory) {
        GstElement* element = gst_element_factory_make(factory, nullptr);
        if (element && !gst_bin_add(GST_BIN(pipeline_.get()), element)) {
            gst_object_unref(element);
            return nullptr;
        }
        return element;
    }

    // Prefers a bus error stored during the state change, since it carries GStreamer's own text,
    // over the generic fallback.
    std::string start_error(const std::string& fallback) {
        std::lock_guard lock(shared_.mu);
        return shared_.error ? *shared_.error : error_text(fallback, 0);
    }

    // Asks the input element's sink pad whether it accepts NV12 at this size, then asks the
    // encoder's src pad which caps it can produce within the wanted H.264 filter. An empty result
    // fails.
    Status check_formats(const std::string& name, GstElement* input_element, GstCaps* output) {
        gst::Ref<GstPad> sink_pad(gst_element_get_static_pad(input_element, "sink"));
        gst::Ref<GstPad> src_pad(gst_element_get_static_pad(encoder_, "src"));
        Caps input(gst_video_info_to_caps(&info_));
        if (!sink_pad || !gst_pad_query_accept_caps(sink_pad.get(), input.get()))
            return fail(error_text(name + " takes no NV12 pictures of this size", 0));
        Caps produced(src_pad ? gst_pad_query_caps(src_pad.get(), output) : nullptr);
        if (!produced || gst_caps_is_empty(produced.get()))
            return fail(error_text(name + " gives no H.264 of the wanted kind", 0));
        return {};
    }

    // Copies row by row so the two strides may differ. Only row_bytes of each row are written, so
    // destination padding is left as it was.
    static void copy_plane(std::uint8_t* to, gint to_stride, const std::uint8_t* from, std::size_t from_stride,
                           std::uint32_t row_bytes, std::uint32_t rows) {
        for (std::uint32_t r = 0; r < rows; ++r)
            std::memcpy(to + static_cast<std::size_t>(r) * static_cast<std::size_t>(to_stride), from + r * from_stride,
                        row_bytes);
    }

    gst::Ref<GstElement> pipeline_;
    GstElement* encoder_ = nullptr;  // owned by the pipeline, as are the two below
    GstElement* src_ = nullptr;
    GstElement* sink_ = nullptr;
    gst::ElementControls controls_;
    // Filled by start; gives submit the expected size, plane offsets and strides.
    GstVideoInfo info_{};
    Shared shared_;
    // The last force-key-unit sequence number sent.
    guint key_requests_ = 0;
};

// start fails when the va plugin is absent or does not load; open needs neither, so it can open a
// software element.
class GstEngine : public EncoderEngine {
public:
    Status start() override {
        if (Status started = gst::ensure_started(); !started) return started;
        GstPlugin* va = gst_registry_find_plugin(gst_registry_get(), "va");
        if (!va) return fail(error_text("no GStreamer plugin va", 0));
        GstPlugin* loaded = gst_plugin_load(va);
        // Both the registry's reference and the loaded plugin's reference are released.
        gst_object_unref(va);
        if (!loaded) return fail(error_text("GStreamer's plugin va does not load", 0));
        gst_object_unref(loaded);
        return {};
    }

    // Starts GStreamer itself, so it also works without start. A failed encoder start destroys the
    // half-built encoder and returns its error.
    Result<std::unique_ptr<H264Encoder>> open(const std::string& element, const EncoderSettings& settings) override {
        if (Status started = gst::ensure_started(); !started) return std::move(started).take_error();
        auto encoder = std::make_unique<GstH264Encoder>();
        if (Status ok = encoder->start(element, settings); !ok) return std::move(ok).take_error();
        return std::unique_ptr<H264Encoder>(std::move(encoder));
    }
};

}  // namespace

EncoderEngine& gstreamer_engine() {
    // Allocated once and never freed, so its destructor never runs.
    static auto* engine = new GstEngine;
    return *engine;
}

}  // namespace quorl::vaenc

// Web-process extension: gives every document its private channel to the program.
//
// When a frame gets a new document (window-object-cleared), the frame's URL at that moment is
// the document's URL; it is bound, with a fresh document token, into a native function that
// only this document's bridge script holds. Every call carries that URL, so the program judges
// a call by the document that made it, never by whatever the frame or the view shows at the time
// the call arrives (during pagehide the frame already shows the next URL).
//
// An answer goes to the callback of the call, which lives in the calling document's own script
// context: it can never reach a newer document of the frame. Events go to the frame's current
// document only; a document that comes back from the back/forward cache makes itself current
// again (pageshow).
//
// Every document also gets a guard of its microphone, camera and screen (media_gate.js) that lets
// requests through only once the program has said, for that document's URL, that it may use them.
#include <glib.h>
#include <jsc/jsc.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "bridge_script.h"
#include "platform/shell/call_limits.h"
#include "media_gate_script.h"

namespace {

// The current document of one frame.
struct FrameDoc {
    std::string token;
    JSCValue* deliver = nullptr;  // the bridge's event entry of that document
    bool watched = false;         // a weak reference tells us when the frame goes away
};

std::unordered_map<guint64, FrameDoc> g_frames;
guint64 g_next_token = 0;

std::string new_token() {
    return std::to_string(getpid()) + "." + std::to_string(++g_next_token) + "." +
           std::to_string(g_random_int());
}

// Makes (token, deliver) the current document of the frame.
void make_current(guint64 frame_id, const std::string& token, JSCValue* deliver) {
    FrameDoc& doc = g_frames[frame_id];
    if (deliver) g_object_ref(deliver);
    if (doc.deliver) g_object_unref(doc.deliver);
    doc.deliver = deliver;
    doc.token = token;
}

// What the document's native function knows about its document.
struct Binding {
    GWeakRef page;
    guint64 frame_id;
    std::string token;
    std::string url;
    bool main_frame;
};

struct PendingCall {
    JSCValue* callback;
};

// What the document's activate function knows (it outlives nothing but itself).
struct DocKey {
    guint64 frame_id;
    std::string token;
};

std::string json_string(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') { out += '\\'; out += char(c); }
        else if (c < 0x20) { char buf[8]; g_snprintf(buf, sizeof buf, "\\u%04x", c); out += buf; }
        else out += char(c);
    }
    return out + "\"";
}

void answer_document(PendingCall* call, bool ok, const char* text) {
    JSCValue* r = jsc_value_function_call(call->callback, G_TYPE_BOOLEAN, ok, G_TYPE_STRING, text, G_TYPE_NONE);
    if (r) g_object_unref(r);
    g_object_unref(call->callback);
    delete call;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<PendingCall*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    if (reply) {
        GVariant* params = webkit_user_message_get_parameters(reply);
        gboolean ok = FALSE;
        const char* text = "null";
        if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(bs)"))) g_variant_get(params, "(b&s)", &ok, &text);
        answer_document(call, ok, text);
        g_object_unref(reply);
    } else {
        std::string msg = json_string(error ? error->message : "no answer");
        answer_document(call, false, msg.c_str());
    }
    if (error) g_error_free(error);
}

// native(name, payload, isBytes, callback): payload is JSON text, or a Uint8Array of raw bytes.
// Arguments over the bound do not cross to the program: it gets only their size, so that it can
// refuse the call by name and origin first, and by size otherwise.
void native_call(const char* name, JSCValue* payload, gboolean is_bytes, JSCValue* callback, gpointer data) {
    auto* b = static_cast<Binding*>(data);
    if (!jsc_value_is_function(callback)) return;
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&b->page));
    if (!page) {
        JSCValue* r = jsc_value_function_call(callback, G_TYPE_BOOLEAN, FALSE, G_TYPE_STRING, "\"the page is closed\"",
                                              G_TYPE_NONE);
        if (r) g_object_unref(r);
        return;
    }

    guint64 size = 0;  // of the arguments in the page; the body is left empty over the bound
    GBytes* bytes = nullptr;
    if (is_bytes && jsc_value_is_typed_array(payload)) {
        gsize len = 0;
        gpointer ptr = jsc_value_typed_array_get_data(payload, &len);
        bytes = g_bytes_new(ptr, len <= quorl::shell::kMaxCallArgsBytes ? len : 0);
        size = len;
    } else {
        char* text = jsc_value_to_string(payload);
        size = text ? strlen(text) : 0;
        if (size > quorl::shell::kMaxCallArgsBytes) {
            g_free(text);
            text = nullptr;
        }
        bytes = text ? g_bytes_new_take(text, size) : g_bytes_new(nullptr, 0);
        is_bytes = FALSE;
    }
    GVariant* body = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
    g_bytes_unref(bytes);
    GVariant* params = g_variant_new("(tsssbt@ay)", b->frame_id, b->token.c_str(), b->url.c_str(), name ? name : "",
                                     is_bytes, size, body);
    auto* call = new PendingCall{JSC_VALUE(g_object_ref(callback))};
    webkit_web_page_send_message_to_view(page, webkit_user_message_new("quorl.call", params), nullptr, on_reply, call);
    g_object_unref(page);
}

// activate(deliver): the document is shown again (back/forward cache) and takes the events.
void native_activate(JSCValue* deliver, gpointer data) {
    auto* key = static_cast<DocKey*>(data);
    if (jsc_value_is_function(deliver)) make_current(key->frame_id, key->token, deliver);
}

void on_frame_gone(gpointer frame_id_ptr, GObject*) {
    auto id = *static_cast<guint64*>(frame_id_ptr);
    auto it = g_frames.find(id);
    if (it != g_frames.end()) {
        if (it->second.deliver) g_object_unref(it->second.deliver);
        g_frames.erase(it);
    }
    delete static_cast<guint64*>(frame_id_ptr);
}

// The program's answer whether a document may use the microphone, camera and screen; it goes to
// that document's guard (media_gate.js). No answer counts as no.
void on_media_answer(GObject* source, GAsyncResult* result, gpointer data) {
    auto* decide = static_cast<JSCValue*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    gboolean allowed = FALSE;
    if (reply) {
        GVariant* params = webkit_user_message_get_parameters(reply);
        if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) g_variant_get(params, "(b)", &allowed);
        g_object_unref(reply);
    }
    if (error) g_error_free(error);
    JSCValue* r = jsc_value_function_call(decide, G_TYPE_BOOLEAN, allowed, G_TYPE_NONE);
    if (r) g_object_unref(r);
    g_object_unref(decide);
}

// Guards the devices of the new document and asks the program, with the document's URL, whether
// it may use them. The program cannot tell by itself which frame a device request comes from.
void guard_media(JSCContext* ctx, WebKitWebPage* page, const char* uri) {
    JSCValue* decide = jsc_context_evaluate_with_source_uri(ctx, quorl_media_gate_script, -1, "quorl://media-gate.js", 1);
    if (JSCException* e = jsc_context_get_exception(ctx)) {
        g_printerr("quorl: the media guard failed: %s\n", jsc_exception_get_message(e));
        jsc_context_clear_exception(ctx);
    }
    if (!decide || !jsc_value_is_function(decide)) {
        if (decide) g_object_unref(decide);
        return;
    }
    webkit_web_page_send_message_to_view(page, webkit_user_message_new("quorl.media", g_variant_new("(s)", uri)),
                                         nullptr, on_media_answer, decide);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (world != webkit_script_world_get_default()) return;
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
    guint64 frame_id = webkit_frame_get_id(frame);
    const char* uri = webkit_frame_get_uri(frame);
    guard_media(ctx, page, uri ? uri : "");

    auto* binding = new Binding{{}, frame_id, new_token(), uri ? uri : "", bool(webkit_frame_is_main_frame(frame))};
    g_weak_ref_init(&binding->page, page);
    JSCValue* native = jsc_value_new_function(ctx, nullptr, G_CALLBACK(native_call), binding,
                                              [](gpointer d) {
                                                  auto* bd = static_cast<Binding*>(d);
                                                  g_weak_ref_clear(&bd->page);
                                                  delete bd;
                                              },
                                              G_TYPE_NONE, 4, G_TYPE_STRING, JSC_TYPE_VALUE, G_TYPE_BOOLEAN, JSC_TYPE_VALUE);

    JSCValue* activate = jsc_value_new_function(ctx, nullptr, G_CALLBACK(native_activate),
                                                new DocKey{frame_id, binding->token},
                                                [](gpointer d) { delete static_cast<DocKey*>(d); }, G_TYPE_NONE, 1,
                                                JSC_TYPE_VALUE);

    FrameDoc& doc = g_frames[frame_id];
    make_current(frame_id, binding->token, nullptr);
    if (!doc.watched) {
        g_object_weak_ref(G_OBJECT(frame), on_frame_gone, new guint64(frame_id));
        doc.watched = true;
    }

    JSCValue* factory = jsc_context_evaluate_with_source_uri(ctx, quorl_bridge_script, -1, "quorl://bridge.js", 1);
    JSCValue* deliver = nullptr;
    if (factory && jsc_value_is_function(factory))
        deliver = jsc_value_function_call(factory, JSC_TYPE_VALUE, native, JSC_TYPE_VALUE, activate, G_TYPE_NONE);
    if (JSCException* e = jsc_context_get_exception(ctx)) {
        g_printerr("quorl: the bridge script failed: %s\n", jsc_exception_get_message(e));
        jsc_context_clear_exception(ctx);
    }
    if (deliver && jsc_value_is_function(deliver)) make_current(frame_id, binding->token, deliver);
    if (deliver) g_object_unref(deliver);
    if (factory) g_object_unref(factory);
    g_object_unref(activate);
    g_object_unref(native);
    g_object_unref(ctx);
}

// Events from the program: (frame id, document token, event name, payload JSON). The reply tells
// whether that document is still there to take it.
gboolean on_page_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), "quorl.event") != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    gboolean delivered = FALSE;
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(tsss)"))) {
        guint64 frame_id = 0;
        const char *token = nullptr, *event = nullptr, *payload = nullptr;
        g_variant_get(params, "(t&s&s&s)", &frame_id, &token, &event, &payload);
        auto it = g_frames.find(frame_id);
        if (it != g_frames.end() && it->second.token == token && it->second.deliver) {
            delivered = TRUE;
            JSCValue* r = jsc_value_function_call(it->second.deliver, G_TYPE_STRING, event, G_TYPE_STRING, payload,
                                                  G_TYPE_NONE);
            if (r) g_object_unref(r);
        }
    }
    webkit_user_message_send_reply(message, webkit_user_message_new("quorl.event-reply", g_variant_new("(b)", delivered)));
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}

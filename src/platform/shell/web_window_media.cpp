// The microphone and camera of one window: which documents may use them.
#include "platform/shell/web_window.h"

namespace quorl::shell {

MediaAccess WebWindow::media_access_of(std::string_view document_url) const {
    return media_access(document_url, switches_.media_requests_granted,
                        [this](std::string_view url) { return app_.authority().is_granted_remote(label_, url); });
}

// A document's guard asks, with the document's URL as the extension took it when the document
// began (never the URL the window shows now), whether it may use the devices.
void WebWindow::answer_media_question(WebWindow* w, WebKitUserMessage* msg) {
    GVariant* params = webkit_user_message_get_parameters(msg);
    bool allowed = false;
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) {
        const char* url = nullptr;
        g_variant_get(params, "(&s)", &url);
        allowed = !w->destroyed_ && w->media_access_of(url) == MediaAccess::allow;
    }
    webkit_user_message_send_reply(msg, webkit_user_message_new("quorl.media-reply", g_variant_new("(b)", allowed)));
}

}  // namespace quorl::shell

#include "platform/shell/navigation.h"

#include <libsoup/soup.h>

#include "core/text.h"

namespace quorl::shell {
namespace {

const char* request_uri(WebKitURIRequest* request) {
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

// A response that the web view saves as a file rather than shows: a download, not a navigation
// (downloads have their own rule).
bool is_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
    if (!headers) return false;
    char* disposition = nullptr;
    if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
    bool attachment = disposition && ascii_iequals(disposition, "attachment");
    g_free(disposition);
    return attachment;
}

}  // namespace

NavigationGuard::NavigationGuard(WebKitWebView* view, ServicePages is_service, browser::Browser& browser)
    : view_(GObjectPtr<WebKitWebView>::share(view)), policy_(std::move(is_service), browser) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(on_create), this);
}

NavigationGuard::~NavigationGuard() { g_signal_handlers_disconnect_by_data(view_.get(), this); }

gboolean NavigationGuard::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer self) {
    auto* guard = static_cast<NavigationGuard*>(self);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        // target="_blank" links: no window of ours opens (nor does "create" follow).
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        guard->policy_.admit(NavigationTarget::new_window, request_uri(webkit_navigation_action_get_request(action)));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
        if (is_attachment(webkit_response_policy_decision_get_response(response_decision))) return FALSE;
        const char* uri = request_uri(webkit_response_policy_decision_get_request(response_decision));
        if (guard->policy_.admit(NavigationTarget::main_frame, uri)) return FALSE;
        webkit_policy_decision_ignore(decision);  // the page stays as it is
        return TRUE;
    }
    default:
        return FALSE;  // top document or frame: not known yet (see the response)
    }
}

GtkWidget* NavigationGuard::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    // window.open(): the address goes to the browser; the page gets no window.
    auto* guard = static_cast<NavigationGuard*>(self);
    guard->policy_.admit(NavigationTarget::new_window, request_uri(webkit_navigation_action_get_request(action)));
    return nullptr;
}

}  // namespace quorl::shell

// Carries out one window's link rule (navigation_policy.h) on its web view.
//
// WebKitGTK does not say, when it asks about a navigation, whether it is the top document's or a
// frame's. So requests for a new window are judged at once, and the top document is guarded where
// WebKit does say so: its response (not let in unless the rule keeps it in the window) and its
// load failure (no error page for an address the window refuses, e.g. mailto:).
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/browser/browser.h"
#include "platform/shell/gobject_ptr.h"
#include "platform/shell/navigation_policy.h"

namespace quorl::shell {

class NavigationGuard {
public:
    NavigationGuard(WebKitWebView* view, ServicePages is_service, browser::Browser& browser);
    ~NavigationGuard();
    NavigationGuard(const NavigationGuard&) = delete;
    NavigationGuard& operator=(const NavigationGuard&) = delete;

    // The program itself is about to load `url` in the window.
    void program_loads(std::string url) { policy_.program_loads(std::move(url)); }

private:
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer self);

    GObjectPtr<WebKitWebView> view_;
    LinkPolicy policy_;
};

}  // namespace quorl::shell

// Carries out one window's link rule (navigation_policy.h) on its web view.
//
// WebKitGTK does not say, when it asks about a navigation, whether it is the top document's or a
// frame's. So requests for a new window are judged at once, and the top document is guarded where
// WebKit does say so: its response (not let in unless the rule keeps it in the window) and its
// load failure, which the window reports through `keeps` (a load that never got a response, e.g.
// another site that is down or whose certificate the window refuses, is that site's matter: its
// address goes to the browser like any other, and nothing replaces the page).
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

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

    // The top document's load of `uri` failed before a response (not on purpose). True when the
    // window may show `uri`, so the failure is the window's to report; otherwise the rule is
    // carried out (the browser opens it, or nothing happens) and the page stays as it is.
    bool keeps(std::string_view uri) { return policy_.admit(NavigationTarget::main_frame, uri); }

private:
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);

    GObjectPtr<WebKitWebView> view_;
    LinkPolicy policy_;
};

}  // namespace quorl::shell

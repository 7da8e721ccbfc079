/*
 * Tests the navigation rules that keep the window on the service and the start page.
 * judge_navigation picks a verdict from the target, whether the program started the load, the URL
 * and the service predicate. may_traverse_history and may_page_move_top limit history steps and
 * page-driven top-level moves. same_address compares addresses in the form the web view writes
 * them. LinkPolicy carries out the verdicts against a FakeBrowser, whose `opened` list records
 * what was handed to the browser. LinkPolicy also remembers the program's latest load so that load
 * stays in the window.
 */
#include <gtest/gtest.h>

#include "platform/browser/fake_browser.h"
#include "platform/shell/navigation_policy.h"

namespace quorl::shell {
namespace {

// The service of these tests: its endpoint pattern is "https://chat.example/*".
bool service(std::string_view url) { return url.substr(0, 21) == "https://chat.example/"; }

// For the top document, service URLs and the start page stay. Other http(s) addresses go to the
// browser, including the service's host with another scheme or port. Everything else is refused,
// including "https:news.example" without slashes. A load the program started itself always stays
// in the top document. Sub-frames always stay. A new window never stays: web addresses open in the
// browser, and anything else is refused, even when the program started it.
TEST(NavigationRule, TopDocumentStaysOnTheServiceAndTheStartPage) {
    using T = NavigationTarget;
    using V = NavigationVerdict;
    struct Case {
        T target;
        bool by_program;
        const char* url;
        V verdict;
    } cases[] = {
        // The window's top document.
        {T::main_frame, false, "https://chat.example/channels/1", V::stay},
        {T::main_frame, false, "quorl://localhost/index.html", V::stay},
        {T::main_frame, false, "https://news.example/story", V::open_in_browser},
        {T::main_frame, false, "http://chat.example/", V::open_in_browser},  // another origin: scheme
        {T::main_frame, false, "https://chat.example:8443/", V::open_in_browser},  // and port
        {T::main_frame, false, "HTTPS://news.example/", V::open_in_browser},
        {T::main_frame, false, "quorl://other/index.html", V::refuse},
        {T::main_frame, false, "mailto:someone@chat.example", V::refuse},
        {T::main_frame, false, "file:///etc/passwd", V::refuse},
        {T::main_frame, false, "data:text/html,<p>hi", V::refuse},
        {T::main_frame, false, "blob:https://chat.example/5f0c", V::refuse},
        {T::main_frame, false, "about:blank", V::refuse},
        {T::main_frame, false, "javascript:alert(1)", V::refuse},
        {T::main_frame, false, "https:news.example", V::refuse},
        {T::main_frame, false, "", V::refuse},
        // What the program itself loads stays, whatever it is.
        {T::main_frame, true, "https://other-endpoint.example/", V::stay},
        // Frames inside a page are not the window's business.
        {T::sub_frame, false, "https://video.example/embed/1", V::stay},
        {T::sub_frame, false, "data:text/html,<p>hi", V::stay},
        {T::sub_frame, false, "about:blank", V::stay},
        // A new window is never ours: web addresses go to the browser, the service's too.
        {T::new_window, false, "https://news.example/story", V::open_in_browser},
        {T::new_window, false, "https://chat.example/help", V::open_in_browser},
        {T::new_window, false, "http://127.0.0.1:8080/", V::open_in_browser},
        {T::new_window, true, "mailto:someone@chat.example", V::refuse},
        {T::new_window, false, "about:blank", V::refuse},
        {T::new_window, false, "quorl://localhost/index.html", V::refuse},
        {T::new_window, false, "file:///home/user/.ssh/id_rsa", V::refuse},
    };
    // The failure message prints the target as its underlying integer.
    for (const auto& c : cases)
        EXPECT_EQ(judge_navigation(c.target, c.by_program, c.url, service), c.verdict)
            << c.url << " target " << static_cast<int>(c.target) << " by program " << c.by_program;
}

// The expected results allow a step only when both ends are the start page, whatever the query.
// Any step from or to the service is refused, as are steps involving look-alike hosts or empty
// addresses.
TEST(NavigationRule, OnlyTheStartPageGoesBackAndForthInItsHistory) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    } cases[] = {
        {"quorl://localhost/index.html?again", "quorl://localhost/index.html", true},
        {"quorl://localhost/index.html", "quorl://localhost/index.html?status=offline", true},
        // The service's page, where frames of other sites can reach the history.
        {"https://chat.example/channels/1", "quorl://localhost/index.html", false},
        {"https://chat.example/channels/1", "https://chat.example/login", false},
        {"quorl://localhost/index.html", "https://chat.example/", false},
        {"quorl://localhost/index.html", "quorl://localhost.evil/index.html", false},
        {"about:blank", "quorl://localhost/index.html", false},
        {"", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(may_traverse_history(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

// Only local (quorl) and about: targets are refused, and only when a web page is the source.
// Web-address targets return true and are left to judge_navigation. From the start page, or from
// an empty source, every case here is allowed.
TEST(NavigationRule, APageNeverBringsALocalOrBlankDocumentOverTheService) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    } cases[] = {
        // The service's page: a frame of another site in it reaches the top document.
        {"https://chat.example/channels/1", "quorl://localhost/index.html?status=untrusted", false},
        {"https://chat.example/channels/1", "quorl://localhost/", false},
        {"https://chat.example/channels/1", "about:blank", false},
        {"https://chat.example/channels/1", "about:srcdoc", false},
        {"http://127.0.0.1:8080/", "quorl://localhost/index.html", false},
        // Web addresses are the link rule's to judge.
        {"https://chat.example/channels/1", "https://chat.example/login", true},
        {"https://chat.example/channels/1", "https://other.example/", true},
        // The start page among its own documents, and on to the service.
        {"quorl://localhost/index.html", "quorl://localhost/index.html?status=offline", true},
        {"quorl://localhost/index.html", "https://chat.example/", true},
        {"", "quorl://localhost/index.html", true},
    };
    for (const auto& c : cases) EXPECT_EQ(may_page_move_top(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

// The expected results treat these as equal: a bare origin and the same origin with "/", default
// port 443 dropped, and a host that differs only in case. A trailing slash on a non-empty path
// makes the addresses differ, as does a different scheme, port or host. Text that does not parse
// is never equal, not even to itself.
TEST(NavigationRule, SameAddressAsTheWebViewWritesIt) {
    EXPECT_TRUE(same_address("https://127.0.0.1:8443", "https://127.0.0.1:8443/"));
    EXPECT_TRUE(same_address("https://Chat.Example:443", "https://chat.example/"));
    EXPECT_TRUE(same_address("https://chat.example/app?x=1", "https://chat.example/app?x=1"));
    EXPECT_FALSE(same_address("https://chat.example/app", "https://chat.example/app/"));
    EXPECT_FALSE(same_address("https://chat.example:8443/", "https://chat.example/"));
    EXPECT_FALSE(same_address("http://chat.example/", "https://chat.example/"));
    EXPECT_FALSE(same_address("https://chat.example/", "https://chat.example.evil/"));
    EXPECT_FALSE(same_address("not a url", "not a url"));
}

// admit returns true only for the stay verdict. Each open_in_browser URL is passed to the browser
// once, in order. Refused URLs never reach it, so `opened` holds exactly two entries.
TEST(LinkPolicy, CarriesOutTheVerdicts) {
    browser::FakeBrowser browser;
    LinkPolicy policy(service, browser);

    EXPECT_TRUE(policy.admit(NavigationTarget::main_frame, "https://chat.example/"));
    EXPECT_FALSE(policy.admit(NavigationTarget::main_frame, "https://news.example/a"));
    EXPECT_FALSE(policy.admit(NavigationTarget::new_window, "https://chat.example/b"));
    EXPECT_FALSE(policy.admit(NavigationTarget::main_frame, "mailto:x@chat.example"));
    EXPECT_FALSE(policy.admit(NavigationTarget::new_window, "file:///etc/passwd"));
    EXPECT_TRUE(policy.admit(NavigationTarget::sub_frame, "https://video.example/embed"));
    EXPECT_EQ(browser.opened, (std::vector<std::string>{"https://news.example/a", "https://chat.example/b"}));
}

TEST(LinkPolicy, WhatTheProgramLoadsStaysButOnlyInTheTopDocument) {
    browser::FakeBrowser browser;
    LinkPolicy policy(service, browser);
    // Addresses outside the service's patterns, as written by the program and by the web view.
    policy.program_loads("https://backup.example:8443/app");
    EXPECT_TRUE(policy.admit(NavigationTarget::main_frame, "https://backup.example:8443/app"));
    policy.program_loads("https://backup.example:8443");
    EXPECT_TRUE(policy.admit(NavigationTarget::main_frame, "https://backup.example:8443/"));
    // Only the latest load counts, and only for the window itself.
    EXPECT_FALSE(policy.admit(NavigationTarget::main_frame, "https://backup.example:8443/app"));
    // The remembered load does not apply to new windows, so this URL is the second entry in
    // `opened`.
    EXPECT_FALSE(policy.admit(NavigationTarget::new_window, "https://backup.example:8443/"));
    EXPECT_EQ(browser.opened,
              (std::vector<std::string>{"https://backup.example:8443/app", "https://backup.example:8443/"}));
}

}  // namespace
}  // namespace quorl::shell

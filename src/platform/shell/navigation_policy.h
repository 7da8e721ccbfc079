// Where a page of the window may go. The window has no address bar, so its top document stays on
// the service: the start page, the endpoints' pages, and whatever the program itself loads. An
// http(s) address elsewhere, and anything that asks for a new window, goes to the user's web
// browser; other schemes (mailto:, file:, data:, ...) are refused. Frames inside a page go where
// their page sends them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/browser/browser.h"

namespace quorl::shell {

// Which browsing context a navigation would change.
enum class NavigationTarget {
    main_frame,  // the window's top document
    sub_frame,   // a frame inside the page
    new_window,  // a window of its own (target="_blank", window.open)
};

enum class NavigationVerdict {
    stay,             // the window loads it
    open_in_browser,  // the window stays; the user's web browser opens it
    refuse,           // nothing happens
};

// True for addresses of the service's own pages (the endpoints' URL patterns).
using ServicePages = std::function<bool(std::string_view url)>;

// The rule for one navigation to `url`; `by_program` when the program itself loads it.
NavigationVerdict judge_navigation(NavigationTarget target, bool by_program, std::string_view url,
                                   const ServicePages& is_service);

// Whether the top document may go from `from` to `to` through its history (back or forward). The
// window has no back button and the program never goes back, so a traversal comes from a page:
// while the window shows the service, a frame of another site inside it reaches the same history,
// and going back would take the web client away (to the start page, which connects anew). Only the
// start page's own documents go back and forth among themselves. Moves within one document (the
// web client's pushState) are no traversal of documents and never asked about.
bool may_traverse_history(std::string_view from, std::string_view to);

// Whether a page (not the program) may move the top document from `from` to `to`. While the
// window shows a web page (the service), a page or a frame in it never brings a document of the
// program's own origin or a blank one into the top document: a frame of another site could
// otherwise put the start page there with a status of its choosing (a false warning, the web
// client gone) or leave the window blank. The start page's own documents move among themselves.
bool may_page_move_top(std::string_view from, std::string_view to);

// True for an http:// or https:// address.
bool is_web_address(std::string_view url);

// True when `a` and `b` name the same address once written the way the web view writes them
// (scheme and host in lower case, no default port, "/" for an empty path).
bool same_address(std::string_view a, std::string_view b);

// The navigation rule of one window, with what it needs to carry out its verdicts.
class LinkPolicy {
public:
    LinkPolicy(ServicePages is_service, browser::Browser& browser)
        : is_service_(std::move(is_service)), browser_(browser) {}

    // The program is about to load `url` in the window's top document.
    void program_loads(std::string url) { program_url_ = std::move(url); }

    // Judges a navigation and hands `url` to the browser when that is the verdict. True when the
    // web view may go on with it.
    bool admit(NavigationTarget target, std::string_view url);

private:
    ServicePages is_service_;
    browser::Browser& browser_;
    std::string program_url_;
};

}  // namespace quorl::shell

// What the main window does when a page of the web fails to load in its main frame: it goes
// back to its first page (the start page), telling it why, instead of showing the engine's bare
// error text in a window without a frame. Internal to the shell.
#pragma once

#include <string>
#include <string_view>

namespace quorl::shell {

enum class LoadFailure {
    stopped,    // ended on purpose (a newer load, a response the view does not show): nothing to show
    none,       // not a reason to leave: the window keeps what it shows
    offline,    // the server could not be reached or broke off
    untrusted,  // the server's certificate was refused
};

// What the engine says about a failed load.
enum class LoadError {
    aborted,      // stopped before it was done: a newer navigation, a navigation turned away, a download
    certificate,  // the server's certificate was refused
    http_status,  // the server answered with an error status: its page shows
    network,      // anything else: the server could not be reached, broke off, timed out
};

// The meaning of a failed main-frame load of `uri`. Aborted loads are stopped, whatever the
// address. Otherwise only web pages (http, https) count: an error status is none (the server's
// page shows), certificate errors untrusted and every other error offline.
LoadFailure classify_load_failure(std::string_view uri, LoadError error);

// The first page's local URL carrying the failure: "<page>?status=offline" or
// "<page>?status=untrusted" on the program's own origin.
std::string failure_page_url(std::string_view page, LoadFailure failure);

}  // namespace quorl::shell

// What the main window does when a page of the web fails to load in its main frame: it goes
// back to its first page (the start page), telling it why, instead of showing the engine's bare
// error text in a window without a frame. Internal to the shell.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

namespace quorl::shell {

enum class LoadFailure {
    stopped,    // ended on purpose (a newer load, a response the view does not show): nothing to show
    none,       // not a reason to leave: the window keeps what it shows
    offline,    // the server could not be reached or broke off
    untrusted,  // the server's certificate was refused
};

// The meaning of a failed main-frame load of `uri` with the error (`domain`, `code`).
// Cancellations (a newer navigation, a redirect that the engine moves elsewhere) and responses
// turned away on purpose (a download, another site's page) are stopped, whatever the address.
// Otherwise only web pages (http, https) count: other policy outcomes are none, certificate errors
// untrusted and every other error offline.
LoadFailure classify_load_failure(std::string_view uri, GQuark domain, int code);

// The first page's local URL carrying the failure: "<page>?status=offline" or
// "<page>?status=untrusted" on the program's own origin.
std::string failure_page_url(std::string_view page, LoadFailure failure);

}  // namespace quorl::shell

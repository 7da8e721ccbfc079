// The user's default web browser: web addresses that the program does not show itself are handed
// to it. The Linux implementation asks GIO for the desktop's handler of the address's scheme (the
// x-scheme-handler/http and /https defaults of mimeapps.list); FakeBrowser records the addresses
// for unit tests.
#pragma once

#include <string>

namespace quorl::browser {

class Browser {
public:
    virtual ~Browser() = default;

    // Starts opening `url` and returns at once. A failure to start the browser (none registered,
    // its program missing) is written to standard error; there is nobody else to tell.
    virtual void open(const std::string& url) = 0;
};

// The desktop's default browser. Call from the thread that runs the GLib main loop.
Browser& default_browser();

}  // namespace quorl::browser

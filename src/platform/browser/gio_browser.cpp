#include <gio/gio.h>

#include <cstdio>

#include "platform/browser/browser.h"

namespace quorl::browser {
namespace {

class GioBrowser : public Browser {
public:
    void open(const std::string& url) override {
        // Asynchronous: a handler that is started over D-Bus must not hold up the caller's loop.
        g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, on_launched, g_strdup(url.c_str()));
    }

private:
    static void on_launched(GObject*, GAsyncResult* result, gpointer data) {
        char* url = static_cast<char*>(data);
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
            std::fprintf(stderr, "cannot open %s in the web browser: %s\n", url, error ? error->message : "?");
            if (error) g_error_free(error);
        }
        g_free(url);
    }
};

}  // namespace

Browser& default_browser() {
    static GioBrowser browser;
    return browser;
}

}  // namespace quorl::browser

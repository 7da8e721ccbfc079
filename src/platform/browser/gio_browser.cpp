#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>

#include "platform/browser/browser.h"
#include "platform/glib_handles/glib_handles.h"
#include "platform/launch/launch.h"
#include "platform/launch/own_environment.h"

namespace quorl::browser {
namespace {

// Our own files are kept private with a strict creation mask, which programs we start would
// inherit; the browser gets the mask the user's session gave us.
void restore_user_mask(gpointer data) {
    ::umask(static_cast<mode_t>(GPOINTER_TO_UINT(data)));
}

// The browser gets the environment this process was given, not what it set for itself: the
// engine's switches there would send the browser's traffic through our relay, which is gone (or
// asks for a password it cannot know) once the browser is not ours.
glib_handles::GObjectPtr<GAppLaunchContext> launch_context() {
    glib_handles::GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
    for (const auto& [name, value] : launch::variables_as_given()) {
        if (value) g_app_launch_context_setenv(context.get(), name.c_str(), value->c_str());
        else g_app_launch_context_unsetenv(context.get(), name.c_str());
    }
    return context;
}

void report(const std::string& url, GError* error) {
    std::fprintf(stderr, "cannot open %s in the web browser: %s\n", url.c_str(), error ? error->message : "?");
    if (error) g_error_free(error);
}

class GioBrowser : public Browser {
public:
    void open(const std::string& url) override {
        const auto context = launch_context();
        const std::optional<unsigned> mask = launch::user_file_mask();
        if (mask) {
            char* scheme = g_uri_parse_scheme(url.c_str());
            GAppInfo* app = scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
            g_free(scheme);
            if (app && G_IS_DESKTOP_APP_INFO(app) && !g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(app), "DBusActivatable")) {
                // Spawned by us: starting a program is quick, and the child gets the user's mask.
                GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
                GError* error = nullptr;
                if (!g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(app), &uris, context.get(),
                                                               G_SPAWN_SEARCH_PATH, restore_user_mask,
                                                               GUINT_TO_POINTER(*mask), nullptr, nullptr, &error))
                    report(url, error);
                g_object_unref(app);
                return;
            }
            if (app) g_object_unref(app);
        }
        // Asynchronous: a handler that is started over D-Bus must not hold up the caller's loop.
        g_app_info_launch_default_for_uri_async(url.c_str(), context.get(), nullptr, on_launched, g_strdup(url.c_str()));
    }

private:
    static void on_launched(GObject*, GAsyncResult* result, gpointer data) {
        char* url = static_cast<char*>(data);
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) report(url, error);
        g_free(url);
    }
};

}  // namespace

Browser& default_browser() {
    static GioBrowser browser;
    return browser;
}

}  // namespace quorl::browser

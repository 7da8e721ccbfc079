/*
 * Decides whether text is an absolute URL by parsing a NUL-terminated copy with GLib's
 * g_uri_parse. The result must have a scheme, and http or https must also carry a non-empty host.
 */
#include "platform/url/url.h"

#include <glib.h>

#include <memory>
#include <string>

namespace quorl::url {
namespace {

struct UriFree {
    void operator()(GUri* u) const { g_uri_unref(u); }
};

}  // namespace

bool is_absolute_url(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return false;  // never part of a URL
    // g_uri_parse takes a NUL-terminated string, which a string_view does not guarantee.
    const std::string copy(text);
    std::unique_ptr<GUri, UriFree> uri(g_uri_parse(copy.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri.get());
    if (!scheme) return false;
    const std::string s(scheme);
    if (s == "http" || s == "https") {
        const char* host = g_uri_get_host(uri.get());
        return host && *host;
    }
    return true;
}

}  // namespace quorl::url

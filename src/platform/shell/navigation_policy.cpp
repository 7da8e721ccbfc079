/*
 * Decides where each navigation of a window's web view may go and acts on that verdict.
 * judge_navigation is a pure rule over the target, the address and whether the program asked for
 * the load. LinkPolicy::admit supplies that last flag by comparing the address with the one last
 * passed to program_loads through same_address. Local documents are recognised by
 * origin_of_document, and http(s) addresses by a scheme check that ignores case.
 */
#include "platform/shell/navigation_policy.h"

#include <glib.h>

#include <memory>
#include <optional>

#include "core/text.h"
#include "platform/shell/shell.h"

namespace quorl::shell {
namespace {

struct UriUnref {
    void operator()(GUri* u) const { g_uri_unref(u); }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;

struct GFree {
    void operator()(char* s) const { g_free(s); }
};

// The address as the web view writes it; none when it does not parse.
std::optional<std::string> normalized(std::string_view url) {
    std::string text(url);
    UriPtr parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_SCHEME_NORMALIZE, nullptr));
    if (!parsed) return std::nullopt;
    const char* host = g_uri_get_host(parsed.get());
    std::string lower_host = host ? ascii_lower(host) : std::string();
    UriPtr rebuilt(g_uri_build(G_URI_FLAGS_NONE, g_uri_get_scheme(parsed.get()), g_uri_get_userinfo(parsed.get()),
                               host ? lower_host.c_str() : nullptr, g_uri_get_port(parsed.get()),
                               g_uri_get_path(parsed.get()), g_uri_get_query(parsed.get()),
                               g_uri_get_fragment(parsed.get())));
    std::unique_ptr<char, GFree> out(g_uri_to_string(rebuilt.get()));
    return std::string(out.get());
}

}  // namespace

bool is_web_address(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme = ascii_lower(url.substr(0, colon));
    return (scheme == "http" || scheme == "https") && url.substr(colon).starts_with("://");
}

NavigationVerdict judge_navigation(NavigationTarget target, bool by_program, std::string_view url,
                                   const ServicePages& is_service) {
    // A new window never opens inside the program: a web address goes to the browser and anything
    // else is refused.
    if (target == NavigationTarget::new_window)
        return is_web_address(url) ? NavigationVerdict::open_in_browser : NavigationVerdict::refuse;
    // Frames and the program's own loads pass unchecked; only the top document's page-driven moves
    // are judged further.
    if (target == NavigationTarget::sub_frame || by_program) return NavigationVerdict::stay;
    // Start page documents stay even though they are not http(s).
    if (origin_of_document(url).kind == PageOrigin::Kind::local) return NavigationVerdict::stay;
    if (!is_web_address(url)) return NavigationVerdict::refuse;
    // An http(s) address stays only when is_service accepts it.
    return is_service(url) ? NavigationVerdict::stay : NavigationVerdict::open_in_browser;
}

bool may_traverse_history(std::string_view from, std::string_view to) {
    return origin_of_document(from).kind == PageOrigin::Kind::local &&
           origin_of_document(to).kind == PageOrigin::Kind::local;
}

// From a non-web document such as the start page any move is allowed; from a web page only another
// web address is, so a local or blank document cannot replace it.
bool may_page_move_top(std::string_view from, std::string_view to) {
    return !is_web_address(from) || is_web_address(to);
}

bool same_address(std::string_view a, std::string_view b) {
    auto na = normalized(a);
    auto nb = normalized(b);
    // An address that does not parse matches nothing, not even itself.
    return na && nb && *na == *nb;
}

bool LinkPolicy::admit(NavigationTarget target, std::string_view url) {
    // Only a top-document load counts as the program's. program_url_ is not cleared here, so it
    // matches every later navigation to that address until program_loads replaces it.
    bool by_program = target == NavigationTarget::main_frame && !program_url_.empty() && same_address(url, program_url_);
    switch (judge_navigation(target, by_program, url, is_service_)) {
    case NavigationVerdict::stay:
        return true;
    case NavigationVerdict::open_in_browser:
        // The browser gets the address as given, not normalized; returning false leaves the window
        // where it is.
        browser_.open(std::string(url));
        return false;
    case NavigationVerdict::refuse:
        return false;
    }
    return false;
}

}  // namespace quorl::shell

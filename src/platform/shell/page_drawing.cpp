/*
 * Switches WebKit to CPU drawing through its own variable when no file named renderD* exists in
 * the DRI directory; an unreadable or missing directory counts as none. This must run before any
 * web view exists.
 */
#include "platform/shell/page_drawing.h"

#include <cstdlib>
#include <system_error>

namespace quorl::shell {

bool has_render_node(const std::filesystem::path& dri) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
    return false;
}

void choose_page_drawing() {
    if (std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING")) return;
    if (!has_render_node()) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 1);
}

}  // namespace quorl::shell

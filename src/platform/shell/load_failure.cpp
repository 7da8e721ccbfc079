#include "platform/shell/load_failure.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "core/text.h"
#include "platform/shell/shell.h"

namespace quorl::shell {

LoadFailure classify_load_failure(std::string_view uri, GQuark domain, int code) {
    if ((domain == WEBKIT_NETWORK_ERROR && code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
        (domain == G_IO_ERROR && code == G_IO_ERROR_CANCELLED) ||
        (domain == WEBKIT_POLICY_ERROR && code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        (domain == WEBKIT_PLUGIN_ERROR && code == WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD))
        return LoadFailure::stopped;
    const bool web = ascii_lower(uri.substr(0, 8)) == "https://" || ascii_lower(uri.substr(0, 7)) == "http://";
    if (!web) return LoadFailure::none;
    if (domain == WEBKIT_POLICY_ERROR || domain == WEBKIT_PLUGIN_ERROR || domain == WEBKIT_DOWNLOAD_ERROR)
        return LoadFailure::none;
    if (domain == G_TLS_ERROR) return LoadFailure::untrusted;
    return LoadFailure::offline;
}

std::string failure_page_url(std::string_view page, LoadFailure failure) {
    std::string url = local_url(page);
    if (failure == LoadFailure::untrusted) url += "?status=untrusted";
    else if (failure == LoadFailure::offline) url += "?status=offline";
    return url;
}

}  // namespace quorl::shell

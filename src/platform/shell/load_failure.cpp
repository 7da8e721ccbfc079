/*
 * Maps a failed main-frame load to a reason for leaving it, and builds the start page's local URL
 * carrying that reason as a status query.
 */
#include "platform/shell/load_failure.h"

#include "core/text.h"
#include "platform/shell/shell.h"

namespace quorl::shell {

LoadFailure classify_load_failure(std::string_view uri, LoadError error) {
    if (error == LoadError::aborted) return LoadFailure::stopped;
    // The scheme check ignores case, and substr clamps, so a uri shorter than the prefix simply
    // fails.
    const bool web = ascii_lower(uri.substr(0, 8)) == "https://" || ascii_lower(uri.substr(0, 7)) == "http://";
    if (!web || error == LoadError::http_status) return LoadFailure::none;
    if (error == LoadError::certificate) return LoadFailure::untrusted;
    return LoadFailure::offline;
}

std::string failure_page_url(std::string_view page, LoadFailure failure) {
    std::string url = local_url(page);
    if (failure == LoadFailure::untrusted) url += "?status=untrusted";
    else if (failure == LoadFailure::offline) url += "?status=offline";
    return url;
}

}  // namespace quorl::shell

/*
 * Answers microphone and camera requests by the asking document's origin kind; documents without
 * an origin fall through to deny.
 */
#include "platform/shell/media_policy.h"

#include "platform/shell/shell.h"

namespace quorl::shell {

MediaAccess media_access(std::string_view document_url, bool media_test_mode,
                         const ServiceOrigins& is_endpoint) {
    bool allowed = false;
    switch (origin_of_document(document_url).kind) {
    case PageOrigin::Kind::local:
        allowed = media_test_mode;
        break;
    case PageOrigin::Kind::remote:
        // An empty is_endpoint denies instead of being called.
        allowed = is_endpoint && is_endpoint(document_url);
        break;
    case PageOrigin::Kind::none:
        break;
    }
    return allowed ? MediaAccess::allow : MediaAccess::deny;
}

}  // namespace quorl::shell

/*
 * Decides from a document's origin whether it may open page dialogs, and builds the title of those
 * dialogs.
 */
#include "platform/shell/dialog_policy.h"

#include "platform/shell/shell.h"

namespace quorl::shell {

bool may_open_dialogs(std::string_view origin, const ServiceOrigins& is_service) {
    switch (origin_of_document(origin).kind) {
    case PageOrigin::Kind::local: return true;
    // When no service check is set, every remote origin is refused.
    case PageOrigin::Kind::remote: return is_service && is_service(origin);
    case PageOrigin::Kind::none: return false;
    }
    return false;
}

std::string page_dialog_title(std::string_view app_name) { return std::string(app_name) + " — сообщение страницы"; }

}  // namespace quorl::shell

#include "platform/shell/call_admission.h"

#include <algorithm>

#include "platform/shell/call_limits.h"
#include "platform/shell/shell.h"

namespace quorl::shell {

Status admit_caller(const Authority& authority, std::string_view window, std::string_view name,
                    const PageOrigin& caller) {
    if (!authority.allows(window, caller, name)) return fail("Command " + std::string(name) + " not allowed by ACL");
    return {};
}

Result<CallArgs> admit_call(const Authority& authority, std::string_view window, std::string_view name,
                            std::string_view document_url, const CallPayload& payload) {
    const std::string command(name);
    if (auto admitted = admit_caller(authority, window, name, origin_of_document(document_url)); !admitted)
        return std::move(admitted).take_error();
    // The declared size counts as well as the body: the web process leaves the body out of a call
    // that is over the bound.
    if (std::max<std::uint64_t>(payload.size, payload.body.size()) > kMaxCallArgsBytes)
        return fail("Command " + command + " refused: its arguments are larger than " +
                    std::to_string(kMaxCallArgsBytes >> 20) + " MiB");
    if (payload.is_bytes) return CallArgs(std::vector<std::uint8_t>(payload.body.begin(), payload.body.end()));
    auto parsed = parse_json_strict(payload.body);
    return CallArgs(parsed ? std::move(parsed).value() : json());
}

}  // namespace quorl::shell

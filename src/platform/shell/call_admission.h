// Whether a page call gets in, and its arguments once it does. The call is judged by its name
// and the calling document's origin first; its arguments are read only when that allows it, and
// only when they are within kMaxCallArgsBytes. So a page that may not call anything costs the
// program a lookup, whatever it sends.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json_text.h"
#include "core/result.h"
#include "platform/shell/authority.h"

namespace quorl::shell {

// The arguments as the web process sent them.
struct CallPayload {
    bool is_bytes = false;    // raw bytes rather than JSON text
    std::uint64_t size = 0;   // their size in the page; the body is empty when it is over the bound
    std::string_view body;
};

using CallArgs = std::variant<json, std::vector<std::uint8_t>>;

// Refuses ("Command {name} not allowed by ACL") a call of `name` from the document `caller` that
// no grant allows; a document of no origin (an opaque one: a sandboxed frame, a data: frame) is
// allowed nothing.
Status admit_caller(const Authority& authority, std::string_view window, std::string_view name,
                    const PageOrigin& caller);

// Refuses a call that no grant allows ("Command {name} not allowed by ACL") or whose arguments
// are larger than kMaxCallArgsBytes ("Command {name} refused: its arguments are larger than
// 8 MiB"); otherwise returns the arguments. JSON text that cannot be read gives null, so a
// command without arguments still runs.
Result<CallArgs> admit_call(const Authority& authority, std::string_view window, std::string_view name,
                            std::string_view document_url, const CallPayload& payload);

}  // namespace quorl::shell

// Bounds of one page call, kept by the page's channel (channel.js, which has its own copy of
// them) and by the program's side of it.
#pragma once

#include <cstdint>

namespace quorl::shell {

// The largest arguments a page call may carry, in bytes (JSON text or raw bytes). The largest
// call the service's page makes, games_set_catalog with the 5000 entries that are kept, is
// about 1 MiB. Larger calls are refused before their arguments are read; the page's channel
// sends only their size.
inline constexpr std::uint64_t kMaxCallArgsBytes = 8u << 20;

// The arguments of one request of a call, in bytes (before Base64): larger arguments are split
// over several requests, each of them no larger than this.
inline constexpr std::uint64_t kCallPartBytes = 1u << 20;

}  // namespace quorl::shell

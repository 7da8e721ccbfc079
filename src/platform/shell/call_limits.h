// Bounds of one page call, shared by the web-process extension and the program's side of the
// bridge. Plain constants only: the extension includes this and nothing else of the shell.
#pragma once

#include <cstdint>

namespace quorl::shell {

// The largest arguments a page call may carry, in bytes (JSON text or raw bytes). The largest
// call the service's page makes, games_set_catalog with the 5000 entries that are kept, is
// about 1 MiB. Larger calls are refused before their arguments are read; the web process sends
// only their size.
inline constexpr std::uint64_t kMaxCallArgsBytes = 8u << 20;

}  // namespace quorl::shell

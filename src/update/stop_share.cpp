#include "update/stop_share.h"

namespace quorl::update {

// SEAM(share session): this program has no share session yet, so no share can be running and
// there is nothing to stop. The share session fills this body with its own stop_share (and links
// its library into quorl_update).
boost::asio::awaitable<void> stop_share() { co_return; }

}  // namespace quorl::update

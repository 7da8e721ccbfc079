// Stopping the running screen share before an installer starts (update_install waits for it).
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/awaitable.hpp>

namespace quorl::update {

// Stops the running share, if any, and finishes when it is down; never fails.
boost::asio::awaitable<void> stop_share();

}  // namespace quorl::update

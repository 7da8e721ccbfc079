// The command update_install: stop the share, start the installer in restart mode, quit.
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/awaitable.hpp>
#include <functional>
#include "core/json_text.h"

#include "core/result.h"

namespace quorl::update {

// Runs `stop_share` (the running share is taken down and waited for), starts the pending
// installer in restart mode and, on success outside dry-run mode, calls `quit_app` (which sets
// `quitting` and asks the shell to exit with code 0). Answers null, or the failure text (the
// program then keeps running).
boost::asio::awaitable<Result<quorl::json>> update_install(std::function<boost::asio::awaitable<void>()> stop_share,
                                                           std::function<void()> quit_app);

}  // namespace quorl::update

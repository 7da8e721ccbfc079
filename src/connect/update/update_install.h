// The command update_install: stop the share, start the installer in restart mode, quit.
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include "core/json_text.h"

#include "core/result.h"
#include "connect/update/install_update.h"

namespace quorl::update {

// Runs `stop_share` (the running share is taken down and waited for), starts the pending
// installer in restart mode and, once its script says it runs (outside dry-run mode), calls
// `quit_app` (which sets `quitting` and asks the shell to exit with code 0). Answers null, or the
// failure text (the program then keeps running). The wait for the installer runs on the
// blocking pool.
boost::asio::awaitable<Result<quorl::json>> update_install(
    std::function<boost::asio::awaitable<void>()> stop_share, std::function<void()> quit_app,
    std::chrono::milliseconds ready_timeout = installer_ready_timeout);

}  // namespace quorl::update

#include "connect/update/update_install.h"

#include "core/text.h"
#include "platform/runtime/runtime.h"

namespace quorl::update {

boost::asio::awaitable<Result<quorl::json>> update_install(std::function<boost::asio::awaitable<void>()> stop_share,
                                                           std::function<void()> quit_app,
                                                           std::chrono::milliseconds ready_timeout) {
    co_await stop_share();
    // Waiting for the installer's word takes seconds: not on the workers that drive sockets.
    auto installed = co_await runtime::run_blocking([ready_timeout] {
        return install_update(InstallMode::restart, ready_timeout);
    });
    if (!installed) co_return std::move(installed).take_error();
    if (!env_is_set("QUORL_UPDATE_DRYRUN")) quit_app();
    co_return quorl::json(nullptr);
}

}  // namespace quorl::update

/*
 * Coroutine for the update_install command, built on install_update in restart mode.
 */
#include "update/update_install.h"

#include "core/text.h"
#include "update/install_update.h"

namespace quorl::update {

boost::asio::awaitable<Result<quorl::json>> update_install(std::function<boost::asio::awaitable<void>()> stop_share,
                                                           std::function<void()> quit_app) {
    co_await stop_share();
    auto installed = install_update(InstallMode::restart);
    if (!installed) co_return std::move(installed).take_error();
    // In dry-run mode the program keeps running after the dry-run file is written.
    if (!env_is_set("QUORL_UPDATE_DRYRUN")) quit_app();
    co_return quorl::json(nullptr);
}

}  // namespace quorl::update

/*
 * Runs the background update loop. It clears leftover files from the update folder once, waits
 * first_check, then checks over and over, logging each failure and waiting interval after each
 * check ends. start_update_task spawns the loop on the shared runtime.
 */
#include "connect/update/update_task.h"

#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <system_error>

#include "platform/runtime/runtime.h"
#include "share/log/share_log.h"
#include "connect/update/check_for_update.h"
#include "connect/update/update_files.h"

namespace quorl::update {

namespace asio = boost::asio;
namespace fs = std::filesystem;

void clear_update_dir(const fs::path& dir) {
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing; iteration stops
    // at the first error.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // unlink() deletes files only: a sub-folder stays, as it should.
        (void)::unlink(it->path().c_str());
    }
}

asio::awaitable<void> update_task(AppHandle& app, UpdateTaskTimings timings) {
    if (auto dir = update_dir()) clear_update_dir(*dir);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(timings.first_check);
    co_await timer.async_wait(asio::use_awaitable);
    while (true) {
        auto checked = co_await check_for_update(app);
        // A failed check is only logged; the loop goes on to the next wait.
        if (!checked) share::share_log("проверка обновлений: " + checked.error());
        timer.expires_after(timings.interval);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

void start_update_task(AppHandle& app) { runtime::spawn(update_task(app)); }

}  // namespace quorl::update

// The page's update commands: update_check and update_install run as tasks, update_status at once.
#include "app/app_state.h"
#include "app/wiring.h"
#include "connect/update/check_for_update.h"
#include "connect/update/pending_update.h"
#include "share/session/share_session.h"
#include "connect/update/update_install.h"

namespace quorl::app {

void wire_update(CommandTable& table) {
    // A failed check becomes the error answer; otherwise the found update is turned into JSON.
    table.set_task("update_check", [](CommandCall call) -> boost::asio::awaitable<Answer> {
        auto found = co_await update::check_for_update(call.app());
        if (!found) co_return std::move(found).take_error();
        co_return update::update_info_json(*found);
    });
    // Reports the pending update as already known, without starting a check.
    table.set_here("update_status",
                   [](CommandCall&) -> Answer { return update::update_info_json(update::pending_update()); });
    table.set_task("update_install", [](CommandCall call) -> boost::asio::awaitable<Answer> {
        AppHandle& app = call.app();
        // update_install receives two actions: one stops a running share, the other quits through
        // this call's app handle. When to run them is left to update_install.
        co_return co_await update::update_install([]() { return share::share_session().stop_share(); },
                                                 [&app] { quit_app(app); });
    });
}

}  // namespace quorl::app

// The share commands that exist so far: screen_sources, and the argument decoding of
// screen_start and screen_update (their share session is not part of this build yet).
#include "app/dispatcher.h"
#include "app/wiring.h"
#include "platform/runtime/runtime.h"
#include "share/share_args.h"
#include "share/share_sources.h"

namespace quorl::app {
namespace {

boost::asio::awaitable<Answer> screen_sources_body(CommandCall call) {
    const share::OwnProgram own = share::own_program(call.app().main_window_handle());
    // A listing that fails as a whole answers an empty list, never an error.
    std::optional<std::vector<share::ShareSource>> listed;
    try {
        // `own` lives in this frame until the listing is back. (A closure that owns non-trivial
        // captures is destroyed twice by run_blocking as compiled by GCC 12.)
        listed = co_await runtime::run_blocking([&own]() -> std::optional<std::vector<share::ShareSource>> {
            try {
                auto sources = share::list_share_sources(desktop::open_desktop, own);
                if (!sources) return std::nullopt;
                return std::move(sources).value();
            } catch (const std::exception&) {
                return std::nullopt;
            }
        });
    } catch (const std::exception&) {
    }
    if (!listed) co_return json::array();
    co_return json(share::share_sources_json(*listed));
}

template <class Args>
boost::asio::awaitable<Answer> decode_only_body(CommandCall call) {
    auto args = call.arg<Args>("args");
    if (!args) co_return std::move(args).take_error();
    co_return fail(not_available_text(call.name()));
}

}  // namespace

void wire_share(CommandTable& table) {
    table.set_task("screen_sources", screen_sources_body);
    table.set_task("screen_start", decode_only_body<share::StartArgs>);
    table.set_task("screen_update", decode_only_body<share::UpdateArgs>);
}

}  // namespace quorl::app

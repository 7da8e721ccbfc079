// The share commands: screen_sources lists what can be shared; screen_start, screen_update,
// screen_stop and screen_audio run the process's share session.
#include "app/dispatcher.h"
#include "app/wiring.h"
#include "connect/endpoint/endpoint.h"
#include "platform/runtime/runtime.h"
#include "share/session/share_args.h"
#include "share/session/share_session.h"
#include "share/session/share_sources.h"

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

Answer label_answer(Result<std::string> label) {
    if (!label) return std::move(label).take_error();
    return json(*label);
}

boost::asio::awaitable<Answer> screen_start_body(CommandCall call) {
    auto args = call.arg<share::StartArgs>("args");
    if (!args) co_return std::move(args).take_error();
    endpoint::Endpoint caller = endpoint::current_endpoint();
    co_return label_answer(co_await share::share_session().start_share(call.app(), std::move(args).value(), std::move(caller)));
}

boost::asio::awaitable<Answer> screen_update_body(CommandCall call) {
    auto args = call.arg<share::UpdateArgs>("args");
    if (!args) co_return std::move(args).take_error();
    endpoint::Endpoint caller = endpoint::current_endpoint();
    co_return label_answer(co_await share::share_session().screen_update(call.app(), std::move(args).value(), std::move(caller)));
}

boost::asio::awaitable<Answer> screen_stop_body(CommandCall) {
    co_await share::share_session().stop_share();
    co_return json(nullptr);
}

boost::asio::awaitable<Answer> screen_audio_body(CommandCall call) {
    auto on = call.arg<std::optional<bool>>("on");
    if (!on) co_return std::move(on).take_error();
    auto state = co_await share::share_session().screen_audio(*on);
    if (!state) co_return std::move(state).take_error();
    // Share audio unavailable here: null.
    if (!*state) co_return json(nullptr);
    co_return json(**state);
}

}  // namespace

void wire_share(CommandTable& table) {
    table.set_task("screen_sources", screen_sources_body);
    table.set_task("screen_start", screen_start_body);
    table.set_task("screen_update", screen_update_body);
    table.set_task("screen_stop", screen_stop_body);
    table.set_task("screen_audio", screen_audio_body);
}

}  // namespace quorl::app

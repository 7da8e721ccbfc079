// The endpoint commands: connect (the start page), endpoints, endpoint_prefer and
// endpoint_failover (the web client). All run as tasks; their arguments are decoded inside the
// task.
#include "app/wiring.h"
#include "connect/endpoint/endpoint_commands.h"

namespace quorl::app {
namespace {

boost::asio::awaitable<Answer> connect_body(CommandCall call) {
    co_return co_await endpoint::connect(call.app());
}

boost::asio::awaitable<Answer> endpoints_body(CommandCall) { co_return co_await endpoint::endpoints(); }

boost::asio::awaitable<Answer> endpoint_prefer_body(CommandCall call) {
    auto id = call.arg<std::optional<std::string>>("id");
    if (!id) co_return std::move(id).take_error();
    auto resume = call.arg<std::optional<json>>("resume");
    if (!resume) co_return std::move(resume).take_error();
    co_return co_await endpoint::endpoint_prefer(call.app(), std::move(*id), std::move(*resume));
}

boost::asio::awaitable<Answer> endpoint_failover_body(CommandCall call) {
    auto resume = call.arg<std::optional<json>>("resume");
    if (!resume) co_return std::move(resume).take_error();
    co_return co_await endpoint::endpoint_failover(call.app(), std::move(*resume));
}

}  // namespace

void wire_endpoint(CommandTable& table) {
    table.set_task("connect", connect_body);
    table.set_task("endpoints", endpoints_body);
    table.set_task("endpoint_prefer", endpoint_prefer_body);
    table.set_task("endpoint_failover", endpoint_failover_body);
}

}  // namespace quorl::app

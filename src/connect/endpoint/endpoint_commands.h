// The four endpoint commands. They run as tasks on the shared runtime and may overlap; each costs
// one probe pass (endpoint_failover two when it has to switch). Answers keep their members in
// the order the page expects.
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "core/json_text.h"

#include "core/result.h"
#include "connect/endpoint/endpoint_choice.h"
#include "platform/app_handle/app_handle.h"

namespace quorl::endpoint {

using OrderedJson = nlohmann::ordered_json;

inline constexpr const char* kNoSuchEndpointText = "нет такой точки входа";
inline constexpr const char* kEndpointUnavailableText = "эта точка входа сейчас недоступна";

// Chooses an endpoint and switches to it: {"status":"ok"}; otherwise {"status":"untrusted"}
// when some server presented an untrusted key, else {"status":"offline"}.
boost::asio::awaitable<OrderedJson> connect(AppHandle& app);

// {"list":[{"id","state","ms"}...],"current":id,"preferred":id or null}.
boost::asio::awaitable<OrderedJson> endpoints();

// Saves (or clears) the preferred endpoint and switches to it when it works: true when switched,
// false when there was nothing to switch; fails for an unknown id, an endpoint that does not work
// right now (the preference stays saved) and a failed settings save.
boost::asio::awaitable<Result<OrderedJson>> endpoint_prefer(AppHandle& app, std::optional<std::string> id,
                                                           std::optional<quorl::json> resume);

// Leaves the current endpoint when it no longer works: "stay", "switched" or "offline".
boost::asio::awaitable<OrderedJson> endpoint_failover(AppHandle& app, std::optional<quorl::json> resume);

// The status of a pass for connect when nothing was chosen.
std::string_view failed_pass_status(const std::vector<ProbeResult>& results);

// The answer of `endpoints` for a pass, the current endpoint's id and the preference.
OrderedJson endpoints_answer(const std::vector<ProbeResult>& results, const std::string& current,
                             const std::optional<std::string>& preferred);

}  // namespace quorl::endpoint

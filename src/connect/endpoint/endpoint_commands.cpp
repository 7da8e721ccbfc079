/*
 * Implements the endpoint commands over choose_endpoint and apply_endpoint, plus two helpers that
 * shape answers. Only a successful choice switches. The switching paths store the resume value
 * with put_resume just before apply_endpoint, so paths that do not switch leave the resume slot as
 * it was. endpoint_prefer saves the preference before its pass, and choose_endpoint reads the
 * settings after probing, so the pass sees the new preference.
 */
#include "connect/endpoint/endpoint_commands.h"

#include "connect/endpoint/endpoint_slots.h"
#include "connect/endpoint/endpoint_switch.h"
#include "shell/settings/settings.h"

namespace quorl::endpoint {

std::string_view failed_pass_status(const std::vector<ProbeResult>& results) {
    // Any untrusted result outranks offline ones whatever their order; an empty pass is offline.
    for (const auto& r : results)
        if (r.status == ProbeStatus::untrusted) return "untrusted";
    return "offline";
}

OrderedJson endpoints_answer(const std::vector<ProbeResult>& results, const std::string& current,
                             const std::optional<std::string>& preferred) {
    OrderedJson list = OrderedJson::array();
    for (const auto& r : results) {
        OrderedJson entry = OrderedJson::object();
        entry["id"] = r.id;
        entry["state"] = status_text(r.status);
        // ms is null for every result that is not ok, since only ok results carry a latency.
        entry["ms"] = r.latency_ms ? OrderedJson(*r.latency_ms) : OrderedJson(nullptr);
        list.push_back(std::move(entry));
    }
    OrderedJson answer = OrderedJson::object();
    answer["list"] = std::move(list);
    answer["current"] = current;
    answer["preferred"] = preferred ? OrderedJson(*preferred) : OrderedJson(nullptr);
    return answer;
}

boost::asio::awaitable<OrderedJson> connect(AppHandle& app) {
    Choice choice = co_await choose_endpoint(std::nullopt);
    std::string_view status;
    if (choice.chosen) {
        // The probed fingerprint is handed over; apply_endpoint keeps it only when the endpoint is
        // pinned.
        apply_endpoint(app, choice.chosen->first, choice.chosen->second.fingerprint);
        status = "ok";
    } else {
        status = failed_pass_status(choice.results);
    }
    OrderedJson answer = OrderedJson::object();
    answer["status"] = status;
    co_return answer;
}

boost::asio::awaitable<OrderedJson> endpoints() {
    std::vector<ProbeResult> results = co_await probe_endpoints();
    const Endpoint current = current_endpoint();
    const Settings settings = load_settings();
    co_return endpoints_answer(results, current.id, settings.endpoint_pref);
}

boost::asio::awaitable<Result<OrderedJson>> endpoint_prefer(AppHandle& app, std::optional<std::string> id,
                                                           std::optional<quorl::json> resume) {
    if (id) {
        bool known = false;
        // The id is checked against a freshly read list, and an unknown id fails before anything
        // is saved.
        for (const auto& e : endpoint_list()) known = known || e.id == *id;
        if (!known) co_return fail(kNoSuchEndpointText);
    }
    Settings settings = load_settings();
    settings.endpoint_pref = id;
    // The preference is saved even when the switch below fails, so a later connect picks it up.
    if (Status saved = save_settings(settings); !saved) co_return std::move(saved).take_error();
    // Clearing, or preferring the endpoint already current, answers false without a probe pass.
    if (!id) co_return OrderedJson(false);
    if (*id == current_endpoint().id) co_return OrderedJson(false);

    Choice choice = co_await choose_endpoint(std::nullopt);
    // The working preferred endpoint always wins in pick_result, so any other choice means it does
    // not work right now; the command fails without switching.
    if (!choice.chosen || choice.chosen->first.id != *id) co_return fail(kEndpointUnavailableText);
    put_resume(std::move(resume));
    apply_endpoint(app, choice.chosen->first, choice.chosen->second.fingerprint);
    co_return OrderedJson(true);
}

boost::asio::awaitable<OrderedJson> endpoint_failover(AppHandle& app, std::optional<quorl::json> resume) {
    const Endpoint current = current_endpoint();
    Choice first = co_await choose_endpoint(std::nullopt);
    // The command stays when the current id is ok in the first pass, even if pick_result would
    // choose another endpoint.
    for (const auto& r : first.results)
        if (r.id == current.id && r.status == ProbeStatus::ok) co_return OrderedJson("stay");

    // The second pass leaves the current id out; "offline" leaves the current endpoint and the
    // resume slot untouched.
    Choice second = co_await choose_endpoint(current.id);
    if (!second.chosen) co_return OrderedJson("offline");
    put_resume(std::move(resume));
    apply_endpoint(app, second.chosen->first, second.chosen->second.fingerprint);
    co_return OrderedJson("switched");
}

}  // namespace quorl::endpoint

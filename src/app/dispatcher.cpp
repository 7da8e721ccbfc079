/*
 * Holds the fixed list of the 34 program command names with the way each one runs, checks every
 * wiring against that list, and routes calls. A call's name is first matched in the list, and the
 * kind found there, not the wired table, chooses the branch. The table then supplies the body, or
 * the not-available failure when none is wired. Blocking bodies are posted onto a named strand of
 * the blocking pool, made on first use; task bodies are spawned on the runtime. Both carry their
 * own copies of the body, the call and the responder.
 */
#include "app/dispatcher.h"

#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/runtime/runtime.h"

namespace quorl::app {
namespace {

// One row of the fixed command list: the exact name and the only Runs kind that a body for it may
// be wired with.
struct Known {
    std::string_view name;
    Runs runs;
};

// Grouped by length, in comparison order within each length.
constexpr std::array<Known, 34> kCommands{{
    {"notify", Runs::blocking},
    {"connect", Runs::task},
    {"app_info", Runs::here}, {"tray_get", Runs::here}, {"tray_set", Runs::here},
    {"attention", Runs::here}, {"set_theme", Runs::here}, {"games_get", Runs::here},
    {"games_set", Runs::here}, {"endpoints", Runs::task},
    {"set_unread", Runs::here},
    {"ptt_set_key", Runs::here}, {"hotkeys_set", Runs::here}, {"screen_stop", Runs::task},
    {"snap_layout", Runs::here}, {"session_get", Runs::blocking}, {"session_put", Runs::blocking},
    {"screen_start", Runs::task}, {"screen_audio", Runs::task}, {"update_check", Runs::task},
    {"autostart_get", Runs::here}, {"autostart_set", Runs::here}, {"screen_update", Runs::task},
    {"update_status", Runs::here}, {"window_active", Runs::here}, {"games_running", Runs::blocking},
    {"screen_sources", Runs::task}, {"update_install", Runs::task}, {"games_dota_gsi", Runs::here},
    {"endpoint_prefer", Runs::task},
    {"games_add_custom", Runs::here},
    {"games_set_catalog", Runs::here}, {"endpoint_failover", Runs::task},
    {"games_remove_custom", Runs::here},
}};

// Returns a pointer into the constant array, so the name it carries stays valid for the whole run,
// unlike the caller's string.
const Known* find_known(std::string_view name) {
    // The length picks the candidates; equal lengths then compare byte for byte.
    for (const auto& k : kCommands)
        if (k.name.size() == name.size() && k.name == name) return &k;
    return nullptr;
}

using Lane = boost::asio::strand<boost::asio::thread_pool::executor_type>;

// The lane of that name on the blocking pool; made on first use and kept.
Lane lane_named(std::string_view name) {
    // The mutex and the map are function statics shared by every caller. The lock covers both the
    // lookup and the insertion, so two threads asking for a new name get the same strand.
    static std::mutex mu;
    static std::map<std::string, Lane, std::less<>> lanes;
    std::lock_guard lock(mu);
    auto it = lanes.find(name);
    if (it == lanes.end())
        it = lanes.emplace(std::string(name), boost::asio::make_strand(runtime::blocking_pool())).first;
    // Returns a copy of the strand handle; copies of one strand share its ordering, so work posted
    // through any copy never overlaps.
    return it->second;
}

// Prints with an explicit length because a string_view need not end in a zero byte.
[[noreturn]] void wiring_fault(std::string_view name, const char* why) {
    std::fprintf(stderr, "quorl: command wiring fault for %.*s: %s\n", static_cast<int>(name.size()), name.data(), why);
    std::abort();
}

}  // namespace

std::optional<Runs> command_kind(std::string_view name) {
    if (const Known* k = find_known(name)) return k->runs;
    return std::nullopt;
}

std::string not_available_text(std::string_view name) {
    return "команда " + std::string(name) + " пока недоступна";
}

// Linear search that appends an empty entry for a new name; wiring the same name again finds this
// entry and replaces its body.
CommandTable::Entry& CommandTable::entry(std::string_view name) {
    for (auto& e : entries_)
        if (e.name == name) return e;
    entries_.push_back({std::string(name), {}, {}, {}, {}});
    return entries_.back();
}

void CommandTable::set_here(std::string_view name, HereBody body) {
    // An optional is compared with a value here: a name outside the list gives nullopt, which is
    // also unequal, so unknown names abort as well.
    if (command_kind(name) != Runs::here) wiring_fault(name, "not a command that runs at once");
    entry(name).here = std::move(body);
}

void CommandTable::set_blocking(std::string_view name, HereBody body, std::string lane) {
    if (command_kind(name) != Runs::blocking) wiring_fault(name, "not a command that runs on the blocking pool");
    Entry& e = entry(name);
    e.blocking = std::move(body);
    // An empty lane becomes the command's own name. For example, session_get and session_put, each
    // wired with no lane, would each get a lane of their own and could run side by side.
    e.lane = lane.empty() ? std::string(name) : std::move(lane);
}

void CommandTable::set_task(std::string_view name, TaskBody body) {
    if (command_kind(name) != Runs::task) wiring_fault(name, "not a command that runs as a task");
    entry(name).task = std::move(body);
}

// Finds the entry by name and only counts it when that kind's body is set; an entry holding only
// another kind's body gives nullptr.
const HereBody* CommandTable::here_body(std::string_view name) const {
    for (const auto& e : entries_)
        if (e.name == name && e.here) return &e.here;
    return nullptr;
}

const HereBody* CommandTable::blocking_body(std::string_view name) const {
    for (const auto& e : entries_)
        if (e.name == name && e.blocking) return &e.blocking;
    return nullptr;
}

// The view points into the entry's string, which lives in a vector, so it is valid only until the
// table next gains an entry.
std::string_view CommandTable::lane_of(std::string_view name) const {
    for (const auto& e : entries_)
        if (e.name == name && e.blocking) return e.lane;
    return {};
}

const TaskBody* CommandTable::task_body(std::string_view name) const {
    for (const auto& e : entries_)
        if (e.name == name && e.task) return &e.task;
    return nullptr;
}

CommandTable& command_table() {
    static CommandTable table;
    return table;
}

// Unknown names return false before respond is touched, which leaves the answer to the caller.
bool dispatch_command(const CommandTable& table, CommandCall call, Responder respond) {
    const Known* known = find_known(call.name());
    if (!known) return false;

    // Here bodies run synchronously on the caller's thread and reply before dispatch returns.
    if (known->runs == Runs::here) {
        const HereBody* body = table.here_body(known->name);
        respond(body ? (*body)(call) : Answer(fail(not_available_text(known->name))));
        return true;
    }

    if (known->runs == Runs::blocking) {
        const HereBody* body = table.blocking_body(known->name);
        if (!body) {
            respond(fail(not_available_text(known->name)));
            return true;
        }
        // Posted from here, so the lane keeps the order in which the page's calls arrived.
        boost::asio::post(lane_named(table.lane_of(known->name)),
                          [run = *body, c = std::move(call), reply = std::move(respond)]() mutable {
                              // The handler captured the body and the responder by value, so it
                              // runs from its own copies and not from the table's entry.
                              reply(run(c));
                          });
        return true;
    }

    // Only the task kind reaches this point, since the two branches above cover the other Runs
    // values.
    const TaskBody* body = table.task_body(known->name);
    if (!body) {
        respond(fail(not_available_text(known->name)));
        return true;
    }
    // The whole call moves into the task; nothing is decoded on the delivering thread.
    runtime::spawn([](TaskBody run, CommandCall c, Responder reply) -> boost::asio::awaitable<void> {
        // The lambda has no captures and takes everything by value, so the coroutine frame holds
        // the body, the call and the responder after the temporary lambda is gone.
        Answer answer = co_await run(std::move(c));
        reply(std::move(answer));
    }(*body, std::move(call), std::move(respond)));
    return true;
}

}  // namespace quorl::app

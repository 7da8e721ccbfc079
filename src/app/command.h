// One page call of a program command, and the table that routes the program's command names to
// their bodies. Each subsystem wires its bodies into the table (src/app/wire_<subsystem>.cpp);
// the dispatcher owns the name matching, the choice between running at once and running as a
// task, and the exactly-once delivery of the answer.
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/record.h"
#include "core/result.h"
#include "platform/app_handle/app_handle.h"

namespace quorl::app {

// A command's answer: a JSON value on success, a text on failure.
using Answer = Result<json>;

// The payload of a call: normally a JSON value; raw bytes when the page sent a bytes payload.
struct RawBytes {
    std::vector<std::uint8_t> bytes;
};
using CallArgs = std::variant<json, RawBytes>;

class CommandCall {
public:
    CommandCall(std::string name, CallArgs args, AppHandle& app)
        : name_(std::move(name)), args_(std::move(args)), app_(&app) {}

    const std::string& name() const { return name_; }
    AppHandle& app() const { return *app_; }

    // Reads the argument `key` as T. std::optional<X> takes an absent key or null as none; any
    // other T refuses an absent key. Failures carry the dispatcher's texts:
    //   "invalid args `{key}` for command `{name}`: {reason}".
    template <class T>
    Result<T> arg(const char* key) const {
        if (std::holds_alternative<RawBytes>(args_)) {
            return arg_error(key, "command " + name_ + " expected a value for key " + key +
                                      " but the IPC call used a bytes payload");
        }
        const json& obj = std::get<json>(args_);
        const json* v = nullptr;
        if (obj.is_object()) {
            auto it = obj.find(key);
            if (it != obj.end()) v = &*it;
        }
        if (!v) {
            if constexpr (is_optional<T>::value) return T{};
            else return arg_error(key, "command " + name_ + " missing required key " + key);
        }
        auto r = decode<T>(*v);
        if (!r) return arg_error(key, r.error());
        return std::move(r).value();
    }

private:
    Error arg_error(const char* key, const std::string& reason) const {
        return fail("invalid args `" + std::string(key) + "` for command `" + name_ + "`: " + reason);
    }

    std::string name_;
    CallArgs args_;
    AppHandle* app_;
};

// A body that runs at once on the delivering (main) thread; it must stay short and never wait
// for anything outside the process. Blocking bodies have the same form.
using HereBody = std::function<Answer(CommandCall&)>;
// A body that runs as a task on the shared runtime; it owns its call.
using TaskBody = std::function<boost::asio::awaitable<Answer>(CommandCall)>;

// How a command runs; fixed per name by the dispatcher's table.
//   here      at once on the delivering thread
//   blocking  a plain body that may wait (keyring, D-Bus, X server, /proc): it runs on the task
//             runtime's blocking pool, one call at a time per lane, in the order the calls came
//   task      a coroutine on the task runtime
enum class Runs { here, blocking, task };

// The routing table of the 34 program commands. Names not wired yet answer a plain failure
// saying the command is not available yet.
class CommandTable {
public:
    // Wires a body; the name must be one of the program's commands with the matching Runs kind
    // (a mismatch is a programming error and aborts).
    void set_here(std::string_view name, HereBody body);
    // `lane` names the calls that must never overlap or overtake each other (for example the
    // ones that share a file); calls of different lanes run side by side. Empty: the name.
    void set_blocking(std::string_view name, HereBody body, std::string lane = {});
    void set_task(std::string_view name, TaskBody body);

    const HereBody* here_body(std::string_view name) const;
    const HereBody* blocking_body(std::string_view name) const;
    // The lane of a blocking body (empty when none is wired).
    std::string_view lane_of(std::string_view name) const;
    const TaskBody* task_body(std::string_view name) const;

private:
    struct Entry {
        std::string name;
        HereBody here;
        TaskBody task;
        HereBody blocking;
        std::string lane;
    };
    Entry& entry(std::string_view name);
    std::vector<Entry> entries_;
};

// The process-wide table that the dispatcher reads; wired once at start-up before any call.
CommandTable& command_table();

}  // namespace quorl::app

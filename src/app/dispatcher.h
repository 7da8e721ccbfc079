// The command dispatcher: every program command that a page sends enters here once. It matches
// the exact name, runs small commands at once, hands the ones that wait on the desktop's services
// to the blocking pool and long-running ones to the shared task runtime, and answers every call it
// accepts exactly once.
#pragma once

#include <functional>
#include <string_view>

#include "app/command.h"

namespace quorl::app {

// The one-shot channel back to the page's waiting call.
using Responder = std::function<void(Answer)>;

// How the named program command runs, or nothing for a name that is not one of the 34 program
// commands. Only exact names match: no trimming, no case folding.
std::optional<Runs> command_kind(std::string_view name);

// Routes one call. Returns false (and leaves `respond` unused) for a name that is not a program
// command, so the shell can answer it itself. Otherwise the call is answered exactly once through
// `respond`: before returning for commands that run here, from the blocking pool or a task for the
// others. Never waits for either.
bool dispatch_command(const CommandTable& table, CommandCall call, Responder respond);

// The failure text of a program command whose body is not wired in this build.
std::string not_available_text(std::string_view name);

}  // namespace quorl::app

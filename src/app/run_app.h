// The program's entry: configures the shell (single instance, start with the session,
// notifications, the command dispatcher, the setup step, window events), builds the
// compiled-in description and runs the event loop until the program ends.
#pragma once

#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace quorl::app {

// Does not return: the process ends with the event loop's exit code.
[[noreturn]] void run_app(int argc, char** argv);

// A later start of the program without a profile: shows the running main window. The later
// start's arguments and folder are not used.
void on_second_instance(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

// Hands one program command from a page to the dispatcher; false for a name it does not know.
bool dispatch_page_call(shell::Application& app, shell::ProgramCall call, shell::Reply reply);

}  // namespace quorl::app

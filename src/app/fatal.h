// A fatal stop of the program: the text goes to standard error and the process ends.
#pragma once

#include <string>

namespace quorl::app {

[[noreturn]] void fatal_stop(const std::string& text);

}  // namespace quorl::app

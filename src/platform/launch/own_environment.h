// Variables this process puts in its own environment for itself and the libraries it loads (the
// engine's switches, its sandbox, Qt's display platform). The programs it starts are not ours to
// configure: they get each such variable as this process was given it, or not at all.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorl::launch {

// Sets `name` to `value` in this process's environment and remembers, the first time, the value
// it had before (none: absent). Call before any other thread reads the variable.
void set_own_variable(const std::string& name, const std::string& value);

// The value of `name` this process was started with (none: absent), whether or not it has set
// the variable for itself since.
std::optional<std::string> given_value(const std::string& name);

// Every variable set with set_own_variable, with the value this process was started with (none:
// it was absent), in the order they were first set. What every launch path gives its program.
std::vector<std::pair<std::string, std::optional<std::string>>> variables_as_given();

}  // namespace quorl::launch

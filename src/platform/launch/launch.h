// Starting another program that outlives this one: the process is started in a session of its
// own and is never waited for (it is re-parented at once, so no zombie is left behind).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorl::launch {

// Starts `program` with `args` (argv[0] is the program's path) and returns once it has been
// executed. Fails with the system's text when the program cannot be started (missing, not
// executable, not a valid executable file).
Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace quorl::launch

// Starting another program that outlives this one: the process is started in a session of its
// own and is never waited for (it is re-parented at once, so no zombie is left behind).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorl::launch {

// Starts `program` with `args` (argv[0] is the program's path) and returns once it has been
// executed. Fails with the system's text when the program cannot be started (missing, not
// executable, not a valid executable file). The program gets the file-creation mask this
// process had before keep_created_files_private().
Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// Makes every file and folder this process creates from now on the user's alone (mask 077), and
// those of the helper processes it starts without start_detached, which inherit the mask: the
// webview's network and web processes write cookies, storage and caches at times of their own,
// so only a mask set before they exist covers all of them. Call once, first thing in main,
// before any other thread runs (the mask is process-wide).
void keep_created_files_private();

// The file-creation mask this process had before keep_created_files_private(), for programs the
// desktop starts on our behalf by other means (none when the mask was never changed).
std::optional<unsigned> user_file_mask();

}  // namespace quorl::launch

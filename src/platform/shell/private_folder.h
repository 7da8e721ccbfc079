// Emptying a private folder of the program that holds only what the program itself put there for
// one run: the folder where downloads wait for the user's choice (downloads.h).
#pragma once

#include <filesystem>

#include "core/result.h"

namespace quorl::shell {

// Makes `dir` an empty folder that only the user can enter (0700). Everything in it goes: a file,
// a folder with all it holds, and a symbolic link as the link itself, never what it points to.
// A symbolic link or a file in the folder's own place goes too, and a folder is made there.
// Goes on past an entry that cannot be removed and reports the first failure.
Status empty_private_folder(const std::filesystem::path& dir);

}  // namespace quorl::shell

// The folder the installer unpacks itself into.
#pragma once

#include <filesystem>

#include "core/result.h"

namespace quorl::update {

// "unpack" in the update folder: the installer's TMPDIR. The self-extracting installer makes a
// folder named after its process id in its TMPDIR and gives up when one is there already; in
// the shared /tmp any local user could make those names first for the next process ids and
// stop every update. Created (with the update folder) when missing; a folder that is not this
// user's own real folder with mode 0700 is refused rather than repaired: someone else has been
// at it. Fails with a text saying what is wrong with which path.
Result<std::filesystem::path> installer_unpack_dir();

}  // namespace quorl::update

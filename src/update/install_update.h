// Starting the installer of the pending update.
#pragma once

#include <string_view>

#include "core/result.h"

namespace quorl::update {

// restart: the installer restarts the program afterwards ("/P" "/UPDATE" "/R"); quiet: it
// installs without a window and without restarting ("/S" "/UPDATE"), used when the user quits.
enum class InstallMode { restart, quiet };

std::string_view install_mode_word(InstallMode mode);

// Takes the pending update out of its slot (it is empty afterwards, whatever follows) and starts
// its installer, not waiting for it. With QUORL_UPDATE_DRYRUN present it only writes
// "{version} {mode}" to "dryrun.txt" in the update folder.
Status install_update(InstallMode mode);

// The tray's quit item: installs a pending update in quiet mode; its failure does not matter,
// since the program quits in any case.
void install_pending_update_quietly();

}  // namespace quorl::update

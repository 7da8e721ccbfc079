// Starting the installer of the pending update.
#pragma once

#include <chrono>
#include <string_view>

#include "core/result.h"

namespace quorl::update {

// restart: the installer restarts the program afterwards ("/P" "/UPDATE" "/R"); quiet: it
// installs without a window and without restarting ("/S" "/UPDATE"), used when the user quits.
enum class InstallMode { restart, quiet };

std::string_view install_mode_word(InstallMode mode);

// How long a restart-mode installer has to say that its script runs. Unpacking comes first: it
// reads and checks the whole archive, which takes a while on a slow or busy disk.
inline constexpr std::chrono::milliseconds installer_ready_timeout = std::chrono::seconds(30);

// The environment variable that tells the installer's script which descriptor to write its
// ready line to.
inline constexpr std::string_view installer_ready_fd_variable = "QUORL_INSTALLER_READY_FD";

// Takes the pending update out of its slot (it is empty afterwards, whatever follows; the
// downloaded file stays, so the next check offers it again without a download) and starts its
// installer, unpacking into installer_unpack_dir(). In restart mode the program is about to quit
// on success, so success waits (up to `ready_timeout`) until the installer's script says it runs:
// an installer that ends first or stays silent is a failure, and the program stays up. Quiet
// mode does not wait: the program quits in any case. With QUORL_UPDATE_DRYRUN present it only
// writes "{version} {mode}" to "dryrun.txt" in the update folder.
Status install_update(InstallMode mode, std::chrono::milliseconds ready_timeout = installer_ready_timeout);

// The tray's quit item: installs a pending update in quiet mode; its failure does not matter,
// since the program quits in any case.
void install_pending_update_quietly();

}  // namespace quorl::update

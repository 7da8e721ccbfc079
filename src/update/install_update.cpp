#include "update/install_update.h"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "platform/launch/launch.h"
#include "update/pending_update.h"
#include "update/update_files.h"

namespace quorl::update {

std::string_view install_mode_word(InstallMode mode) { return mode == InstallMode::restart ? "restart" : "quiet"; }

Status install_update(InstallMode mode) {
    auto pending = take_pending_update();
    if (!pending) return fail("обновление не скачано");

    if (env_is_set("QUORL_UPDATE_DRYRUN")) {
        if (auto dir = update_dir()) {
            // The folder is not created here; a failed write is no failure of the dry run.
            std::ofstream out(*dir / "dryrun.txt", std::ios::binary | std::ios::trunc);
            out << pending->version << ' ' << install_mode_word(mode);
        }
        return {};
    }

    std::vector<std::string> args;
    if (mode == InstallMode::restart) args = {"/P", "/UPDATE", "/R"};
    else args = {"/S", "/UPDATE"};
    // The download was stored readable by the user alone; it must also be executable to start.
    (void)::chmod(pending->installer.c_str(), 0700);
    auto started = launch::start_detached(pending->installer, args);
    if (!started) return fail("не удалось запустить установщик: " + started.error());
    return {};
}

void install_pending_update_quietly() {
    if (pending_update()) (void)install_update(InstallMode::quiet);
}

}  // namespace quorl::update

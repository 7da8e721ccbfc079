#include "connect/update/install_update.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "platform/launch/launch.h"
#include "connect/update/pending_update.h"
#include "connect/update/unpack_dir.h"
#include "connect/update/update_files.h"

namespace quorl::update {

namespace {

Error start_failure(std::string_view why) { return fail("не удалось запустить установщик: " + std::string(why)); }

// The installer inherits our TMPDIR in place of the shared one; its script puts the user's own
// back (empty: none) before it starts anything else.
launch::EnvOverrides installer_environment(const std::filesystem::path& unpack_dir) {
    const char* user_tmpdir = std::getenv("TMPDIR");
    return {{"TMPDIR", unpack_dir.string()}, {"QUORL_USER_TMPDIR", user_tmpdir ? user_tmpdir : ""}};
}

}  // namespace

std::string_view install_mode_word(InstallMode mode) { return mode == InstallMode::restart ? "restart" : "quiet"; }

Status install_update(InstallMode mode, std::chrono::milliseconds ready_timeout) {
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
    auto unpack_dir = installer_unpack_dir();
    if (!unpack_dir) return start_failure(unpack_dir.error());
    const auto env = installer_environment(*unpack_dir);

    if (mode == InstallMode::quiet) {
        auto started = launch::start_detached(pending->installer, args, env);
        if (!started) return start_failure(started.error());
        return {};
    }
    auto started = launch::start_detached_with_ready_line(pending->installer, args, env, installer_ready_fd_variable);
    if (!started) return start_failure(started.error());
    switch (started->wait(ready_timeout)) {
        case launch::ReadyOutcome::ready: return {};
        case launch::ReadyOutcome::exited: return start_failure("установщик завершился, не начав установку");
        case launch::ReadyOutcome::timed_out: break;
    }
    // Giving up closes our end of the pipe: an installer that gets there later finds nobody
    // waiting and stops, rather than replacing the program under the user's feet.
    return start_failure("установщик не сообщил о начале установки");
}

void install_pending_update_quietly() {
    if (pending_update()) (void)install_update(InstallMode::quiet);
}

}  // namespace quorl::update

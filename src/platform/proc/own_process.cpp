/*
 * Reports this process's id from getpid and its program path from the /proc/self/exe link.
 */
#include "platform/proc/own_process.h"

#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace quorl::proc {

std::uint32_t own_pid() { return static_cast<std::uint32_t>(getpid()); }

std::optional<std::string> own_image_path() {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec || target.empty()) return std::nullopt;
    constexpr std::string_view deleted = " (deleted)";
    // The kernel appends " (deleted)" to the link target once the file is unlinked; a target that
    // is only that suffix is kept as it is.
    if (target.size() > deleted.size() && target.ends_with(deleted)) target.resize(target.size() - deleted.size());
    return target;
}

}  // namespace quorl::proc

/*
 * Reads a process's /proc/<pid>/exe link and returns its last path component, with the kernel's "
 * (deleted)" mark removed; pid 0, an unreadable link or a link too long for the buffer gives
 * nothing.
 */
#include "platform/desktop/process_image.h"

#include <unistd.h>

#include <string_view>

namespace quorl::desktop {

std::optional<std::string> process_image_name(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buf[4096];
    ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    // readlink adds no terminator and cuts silently, so a result that fills the buffer may be a
    // truncated path and is rejected.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::nullopt;
    std::string_view path(buf, static_cast<std::size_t>(n));
    // The kernel marks an image that was deleted or replaced since the process started.
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.substr(path.size() - deleted.size()) == deleted)
        path.remove_suffix(deleted.size());
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

}  // namespace quorl::desktop

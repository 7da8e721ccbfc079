/*
 * Reads the settings file within a size bound and turns it into Settings, falling back to the
 * defaults at each failing step. Saving checks the text against the same bound before writing, so
 * a save never produces a file the next load would refuse. read_regular_file rejects anything that
 * is not a regular file, and it checks the size both through fstat and again as the bytes arrive.
 * The equality operators compare every member; the tests and the fuzzer's reload check rely on
 * them.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "shell/settings/settings.h"

namespace quorl {

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer. O_NOCTTY keeps a terminal
    // at the path from becoming the controlling terminal.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> out;
    struct stat st {};
    // Both the size and the file type are checked before reserve, so a sparse 64 GiB file reserves
    // and reads nothing.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= max_bytes) {
        std::string data;
        data.reserve(static_cast<std::size_t>(st.st_size));
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                // The file may grow while it is read: the bound holds for what is read, too.
                if (static_cast<std::size_t>(n) > max_bytes - data.size()) break;
                data.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0) {
                // Only end of file fills the result; a read error or the bound leaves it none.
                out = std::move(data);
                break;
            } else if (errno != EINTR) {
                break;
            }
        }
    }
    ::close(fd);
    return out;
}

bool operator==(const CustomGame& a, const CustomGame& b) {
    return a.exe == b.exe && a.path == b.path && a.name == b.name;
}

bool operator==(const GamesSettings& a, const GamesSettings& b) {
    return a.show_activity == b.show_activity && a.hidden == b.hidden && a.custom == b.custom &&
           a.dota_gsi == b.dota_gsi && a.gsi_token == b.gsi_token;
}

bool operator==(const Settings& a, const Settings& b) {
    return a.close_to_tray == b.close_to_tray && a.games == b.games && a.endpoint_pref == b.endpoint_pref &&
           a.light == b.light && a.endpoint_last == b.endpoint_last;
}

Settings load_settings() {
    auto bytes = read_regular_file(settings_path());
    // Each stage falls back to Settings{}: an unreadable or oversized file, malformed JSON, or
    // JSON that does not decode as Settings.
    if (!bytes) return Settings{};
    auto value = parse_json_strict(*bytes);
    if (!value) return Settings{};
    auto settings = decode<Settings>(*value);
    if (!settings) return Settings{};
    return std::move(settings).value();
}

Status save_settings(const Settings& settings) {
    std::filesystem::path path = settings_path();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // The message is the system's own text, for example "Not a directory" when a file stands where
    // a parent folder should be.
    if (ec) return fail(ec.message());
    std::string text = settings_file_text(settings);
    // A file the next load would refuse is not written: the old settings stay readable.
    if (text.size() > kMaxSmallFile) return fail(std::system_category().message(EFBIG));
    return write_file_bytes(std::move(path), std::move(text));
}

}  // namespace quorl

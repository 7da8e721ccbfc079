/*
 * Keeps one process-wide log file behind a mutex. write_line stamps each line with share_log_line,
 * echoes it to standard error when QUORL_DESKTOP_DEBUG is set, and appends it under the lock only
 * if a file is open. open_share_log_in creates the folder and moves an oversized share.log aside.
 * It then opens the file for appending and swaps it into the slot under the same lock, which
 * closes the previous descriptor. Failures are dropped rather than reported.
 */
#include "share/log/share_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/text.h"
#include "platform/paths/paths.h"

namespace quorl::share {
namespace {

// An open file descriptor, closed when dropped.
class LogFile {
public:
    LogFile() = default;
    explicit LogFile(int fd) : fd_(fd) {}
    LogFile(LogFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    LogFile& operator=(LogFile&& o) noexcept {
        // The self-move guard keeps reset() from closing the descriptor this object is about to
        // keep.
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~LogFile() { reset(); }

    bool is_open() const { return fd_ >= 0; }

    // Appends all bytes; a failure is dropped (the log never fails its writers).
    void append(std::string_view bytes) const {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            // Interrupted writes are retried; any other error or a zero-byte write drops the rest
            // of the line, and partial writes loop on the remaining bytes.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

private:
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

// share_log_file: nothing until the first share start, then the "share.log" it opened.
struct SlotCell {
    std::mutex mu;
    LogFile file;
};

SlotCell& share_log_file() {
    // Leaked on purpose: writers on detached threads may log while static destructors run.
    static SlotCell* cell = new SlotCell();
    return *cell;
}

void write_line(std::string_view text) {
    std::string line = share_log_line(std::chrono::system_clock::now(), text);
    line.push_back('\n');
    if (env_text("QUORL_DESKTOP_DEBUG")) {
        std::string echo = "[share] " + line;
        std::fwrite(echo.data(), 1, echo.size(), stderr);
        std::fflush(stderr);
    }
    SlotCell& cell = share_log_file();
    // Holding the lock across the whole append keeps lines from different threads whole, and keeps
    // a reopen from swapping the file mid-write.
    std::lock_guard lock(cell.mu);
    if (cell.file.is_open()) cell.file.append(line);
}

}  // namespace

std::string share_log_line(std::chrono::system_clock::time_point at, std::string_view text) {
    using namespace std::chrono;
    auto since = at.time_since_epoch();
    // Times before the epoch are clamped to zero, so they read "00:00:00.000".
    if (since < system_clock::duration::zero()) since = system_clock::duration::zero();
    const auto ms_total = static_cast<std::uint64_t>(duration_cast<milliseconds>(since).count());
    const std::uint64_t secs = ms_total / 1000;
    // For 09:05:03.042999 the milliseconds truncate to 042, and the second of the day is 32703,
    // which gives 09, 05 and 03.
    const std::uint64_t day = secs % 86400;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u.%03u UTC  ", static_cast<unsigned>(day / 3600),
                  static_cast<unsigned>(day / 60 % 60), static_cast<unsigned>(day % 60),
                  static_cast<unsigned>(ms_total % 1000));
    std::string line(stamp);
    line.append(text);
    return line;
}

void share_log(std::string text) { write_line(text); }

void share_log_str(std::string_view text) { write_line(text); }

void open_share_log_in(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path current = dir / "share.log";
    // A missing file sets ec, so nothing is rotated.
    const auto size = fs::file_size(current, ec);
    if (!ec && size > share_log_rotate_above) {
        // rename() replaces an older "share.old.log"; the file still open in the slot keeps its
        // descriptor and is closed below.
        fs::rename(current, dir / "share.old.log", ec);
    }
    // The file is opened after any rename, so a rotation starts a new file; mode 0600 applies only
    // when the file is created.
    int fd = ::open(current.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    LogFile opened = fd >= 0 ? LogFile(fd) : LogFile();

    SlotCell& cell = share_log_file();
    std::lock_guard lock(cell.mu);
    // The move assignment closes the previously open descriptor, so a failed open leaves the slot
    // with no file.
    cell.file = std::move(opened);
}

void open_share_log() {
    if (auto dir = app_log_dir()) open_share_log_in(*dir);
}

}  // namespace quorl::share

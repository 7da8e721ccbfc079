// Atomic replacement of a small file: write a temporary file beside it, flush it to disk, then
// rename it over the target. rename() is atomic on one file system, so readers and a crash at
// any moment see the whole old content or the whole new one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "shell/settings/settings.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;

Error os_error(int err) { return fail(std::system_category().message(err)); }

// A symbolic link at the target (a settings file kept elsewhere) is followed, so the file it
// points at is replaced and the link stays.
fs::path follow_links(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) break;
        fs::path target = fs::read_symlink(path, ec);
        if (ec) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// 0, or the errno of the failed write.
int write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Makes the rename itself durable. Some file systems refuse fsync on a folder; the new content
// is in place either way, so that is not reported as a failed write.
void sync_folder(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

Status write_bytes(fs::path path, const char* data, std::size_t size) {
    path = follow_links(std::move(path));
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";

    std::string tmp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // owner-only access
    if (fd < 0) return os_error(errno);

    auto abandon = [&](int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return os_error(err);
    };

    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0)
        return abandon(errno);
    if (int err = write_all(fd, data, size); err != 0) return abandon(err);
    if (::fsync(fd) != 0) return abandon(errno);
    int rc = ::close(fd);
    fd = -1;
    if (rc != 0) return abandon(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return abandon(errno);
    sync_folder(dir);
    return {};
}

}  // namespace

Status write_file_bytes(fs::path path, std::string bytes) {
    return write_bytes(std::move(path), bytes.data(), bytes.size());
}

Status write_file_bytes(fs::path path, std::vector<std::uint8_t> bytes) {
    return write_bytes(std::move(path), reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace quorl

/*
 * Helpers for the update folder: locating it, checking an installer's name and digest, and reading
 * and writing whole files. Writes go through a temporary sibling that is renamed into place, and
 * reads return the full content as Bytes.
 */
#include "update/update_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/crypto/digest.h"
#include "platform/crypto/hex.h"
#include "platform/paths/paths.h"

namespace quorl::update {

namespace fs = std::filesystem;

std::optional<fs::path> update_dir() {
    auto base = user_temp_dir();
    if (!base) return std::nullopt;
    return *base / "quorl-update";
}

bool has_path_separator(std::string_view text) { return text.find_first_of("/\\") != std::string_view::npos; }

bool installer_name_ok(std::string_view file) {
    // The suffix is compared case-sensitively, so "setup.EXE" is refused, while ".exe" alone, at
    // exactly 4 bytes, passes.
    return file.size() >= 4 && !has_path_separator(file) && file.substr(file.size() - 4) == ".exe";
}

bool bytes_match_sha256(const std::optional<Bytes>& content, std::string_view expected) {
    // A file that could not be read never matches, whatever digest is expected.
    if (!content) return false;
    return crypto::hex_lower(crypto::sha256(ByteView(*content))) == expected;
}

std::string save_error_text(std::string_view error) {
    return "не удалось сохранить обновление: " + std::string(error);
}

std::optional<Bytes> read_whole_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    Bytes content;
    // The size only reserves memory; reading goes on until end of file, so the result does not
    // depend on the size reported here.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) content.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[64 * 1024];
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        // An empty file yields empty content, not none; only a read error other than EINTR yields
        // none.
        if (n <= 0) break;
        content.insert(content.end(), chunk, chunk + n);
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return content;
}

void create_private_dir(const fs::path& dir) {
    std::error_code ec;
    // Errors are dropped here; the mkdir below leaves an existing folder and its mode untouched.
    fs::create_directories(dir.parent_path(), ec);
    (void)::mkdir(dir.c_str(), 0700);
}

Status write_file_replacing(const fs::path& path, ByteView content) {
    std::string tmpl = path.string() + ".partXXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // created 0600: readable by the user alone
    if (fd < 0) return fail(std::system_category().message(errno));
    const std::uint8_t* p = content.data();
    std::size_t left = content.size();
    int err = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // A close failure is kept only when no write failed first, so the first error is the one
    // reported.
    if (::close(fd) != 0 && err == 0) err = errno;
    // The rename happens only after every byte is written and the file closed; on any failure the
    // temporary file is unlinked, so no partial file stays behind.
    if (err == 0 && ::rename(tmpl.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(tmpl.c_str());
        return fail(std::system_category().message(err));
    }
    return {};
}

}  // namespace quorl::update

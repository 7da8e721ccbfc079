/*
 * Locates the per-user update folder, validates installer names, hashes files block by block, and
 * streams a download into an InstallerFile. An InstallerFile writes into a mkostemp temporary
 * beside its target while feeding the same bytes into a SHA-256 digest. take enforces the size
 * cap, and commit checks the exact size and digest and then renames the temporary over the target.
 * Any failure calls discard, which closes the descriptor and unlinks the temporary; every later
 * take or commit then fails.
 */
#include "connect/update/update_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <future>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/crypto/digest.h"
#include "platform/crypto/hex.h"
#include "platform/paths/paths.h"
#include "platform/runtime/runtime.h"

namespace quorl::update {

namespace fs = std::filesystem;

namespace {

namespace asio = boost::asio;

// Bytes read per step when a file is digested.
constexpr std::size_t read_block = 256 * 1024;
// From this size on, a stretch of the download is hashed and written side by side.
constexpr std::uint64_t parallel_bytes = 256 * 1024;

}  // namespace

std::optional<fs::path> update_dir() {
    auto base = user_temp_dir();
    if (!base) return std::nullopt;
    return *base / "quorl-update";
}

bool has_path_separator(std::string_view text) { return text.find_first_of("/\\") != std::string_view::npos; }

// The suffix comparison is case-sensitive: ".exe" alone is accepted, "setup.EXE" is not.
bool installer_name_ok(std::string_view file) {
    return file.size() >= 4 && !has_path_separator(file) && file.substr(file.size() - 4) == ".exe";
}

std::string save_error_text(std::string_view error) {
    return "не удалось сохранить обновление: " + std::string(error);
}

bool file_matches_sha256(const fs::path& path, std::string_view expected) {
    // O_NONBLOCK keeps the open of a FIFO from hanging while it waits for a writer, and O_NOCTTY
    // keeps a terminal device from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    crypto::Sha256 digest;
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[read_block]);
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(fd, block.get(), read_block);
        // EINTR retries the read. Any other error stops the loop and makes the result false, and n
        // == 0 is end of file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        digest.update(ByteView(block.get(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return ok && crypto::hex_lower(digest.finish()) == expected;
}

void create_private_dir(const fs::path& dir) {
    std::error_code ec;
    // Parents are made with the default mode and their errors are ignored; only the last component
    // is asked for 0700, still subject to the umask.
    fs::create_directories(dir.parent_path(), ec);
    (void)::mkdir(dir.c_str(), 0700);
}

Result<InstallerFile> InstallerFile::create(fs::path path, std::uint64_t size) {
    std::string temp = path.string() + ".partXXXXXX";
    // mkostemp replaces the six X's in place with a unique suffix, which is why temp is a mutable
    // string.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // created 0600: readable by the user alone
    if (fd < 0) return fail(save_error_text(std::system_category().message(errno)));
    return InstallerFile(std::move(path), std::move(temp), fd, size);
}

// The moved-from object is left with an empty temp and fd -1, so its destructor's discard does
// nothing.
InstallerFile::InstallerFile(InstallerFile&& other) noexcept
    : path_(std::move(other.path_)),
      temp_(std::exchange(other.temp_, std::string())),
      fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      written_(other.written_),
      digest_(std::move(other.digest_)) {}

InstallerFile::~InstallerFile() { discard(); }

void InstallerFile::discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    // Both fields are reset before they are acted on, so a second discard, or the destructor after
    // commit, is a no-op.
    if (!temp_.empty()) ::unlink(std::exchange(temp_, std::string()).c_str());
}

namespace {

// Writes all pieces; 0 or the errno of the failure.
int write_all(int fd, std::span<const ByteView> pieces) {
    std::vector<iovec> left;
    left.reserve(pieces.size());
    for (const ByteView piece : pieces)
        if (!piece.empty()) left.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
    std::size_t first = 0;
    while (first < left.size()) {
        // writev accepts at most IOV_MAX buffers per call, so longer lists go out in batches.
        const int count = static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX));
        const ssize_t n = ::writev(fd, left.data() + first, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        auto done = static_cast<std::size_t>(n);
        while (first < left.size() && done >= left[first].iov_len) done -= left[first++].iov_len;
        if (first < left.size()) {
            left[first].iov_base = static_cast<std::uint8_t*>(left[first].iov_base) + done;
            left[first].iov_len -= done;
        }
    }
    return 0;
}

}  // namespace

Status InstallerFile::take(std::span<const ByteView> pieces) {
    if (fd_ < 0) return fail(std::string(bad_installer_text));
    std::uint64_t total = 0;
    for (const ByteView piece : pieces) total += piece.size();
    // Not one byte beyond the size the signed manifest gives.
    if (total > size_ - written_) {
        discard();
        return fail(std::string(bad_installer_text));
    }
    // The digest and the write cost about the same: a large stretch is written on another thread
    // while this one takes the digest.
    int err = 0;
    if (total >= parallel_bytes) {
        std::promise<int> written;
        auto done = written.get_future();
        // The lambda captures by reference, but done.get() below waits for it, so pieces and fd_
        // stay valid while the pool thread uses them.
        asio::post(runtime::blocking_pool(), [&] { written.set_value(write_all(fd_, pieces)); });
        for (const ByteView piece : pieces) digest_.update(piece);
        err = done.get();
    } else {
        for (const ByteView piece : pieces) digest_.update(piece);
        err = write_all(fd_, pieces);
    }
    if (err != 0) {
        discard();
        return fail(save_error_text(std::system_category().message(err)));
    }
    // Advances only after every piece has been written.
    written_ += total;
    return {};
}

Status InstallerFile::commit(std::string_view sha256) {
    if (fd_ < 0) return fail(std::string(bad_installer_text));
    // The size is checked first, so a short download is refused without finishing the digest.
    if (written_ != size_ || crypto::hex_lower(digest_.finish()) != sha256) {
        discard();
        return fail(std::string(bad_installer_text));
    }
    int err = 0;
    // fd_ is set to -1 before close, so the discard that follows a close error does not close the
    // descriptor again.
    if (::close(std::exchange(fd_, -1)) != 0) err = errno;
    if (err == 0 && ::rename(temp_.c_str(), path_.c_str()) != 0) err = errno;
    if (err != 0) {
        discard();
        return fail(save_error_text(std::system_category().message(err)));
    }
    // Cleared so that the destructor's discard does not unlink the name the file was renamed from.
    temp_.clear();
    return {};
}

}  // namespace quorl::update

// The update folder and the installer files in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/crypto/bytes.h"
#include "platform/crypto/digest.h"
#include "connect/update/http_response.h"

namespace quorl::update {

inline constexpr std::string_view bad_installer_text = "установщик обновления повреждён (хеш не совпал)";

// The per-user temporary folder joined with "quorl-update": downloaded installers and, in dry-run
// mode, "dryrun.txt". Per-user ($XDG_RUNTIME_DIR, else the user's cache folder), never the shared
// /tmp, so that no other local user can plant or swap an installer. None without such a folder.
std::optional<std::filesystem::path> update_dir();

// True when the text contains '/' or '\'.
bool has_path_separator(std::string_view text);

// An installer name the update accepts: at least 4 bytes, no path separator, ending in ".exe".
bool installer_name_ok(std::string_view file);

// True when the file can be read and the lower-case hexadecimal SHA-256 of its content equals
// `expected` byte for byte (an upper-case digest never matches). Read in blocks: the file is never
// held whole.
bool file_matches_sha256(const std::filesystem::path& path, std::string_view expected);

// "не удалось сохранить обновление: {error}".
std::string save_error_text(std::string_view error);

// Creates the folder (with its parents) readable by the user alone; failures are left to the
// write that follows.
void create_private_dir(const std::filesystem::path& dir);

// A downloaded installer on its way to `path`: its bytes go into a temporary file beside it
// (readable by the user alone) while their SHA-256 is taken, and at most `size` of them are
// accepted. Only `commit` puts the file at `path`, by renaming it over whatever is there, so the
// path never holds a partly written or unverified installer. Dropped uncommitted, the temporary
// file goes.
class InstallerFile final : public BodySink {
public:
    // Fails with the platform's error text when the temporary file cannot be made.
    static Result<InstallerFile> create(std::filesystem::path path, std::uint64_t size);

    InstallerFile(InstallerFile&& other) noexcept;
    InstallerFile& operator=(InstallerFile&&) = delete;
    ~InstallerFile();

    // Writes the next pieces: fails with "установщик обновления повреждён (хеш не совпал)" once more
    // than `size` bytes arrive, and with save_error_text when the file cannot be written.
    Status take(std::span<const ByteView> pieces) override;

    // After the whole body: the same text when fewer than `size` bytes came or the digest is not
    // `sha256`, save_error_text when the file cannot be completed or renamed; else the file is at
    // `path`.
    Status commit(std::string_view sha256);

private:
    InstallerFile(std::filesystem::path path, std::string temp, int fd, std::uint64_t size)
        : path_(std::move(path)), temp_(std::move(temp)), fd_(fd), size_(size) {}
    void discard();

    std::filesystem::path path_;
    std::string temp_;  // empty once renamed or removed
    int fd_ = -1;
    std::uint64_t size_;
    std::uint64_t written_ = 0;
    crypto::Sha256 digest_;
};

}  // namespace quorl::update

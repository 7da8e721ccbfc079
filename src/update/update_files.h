// The update folder and the installer files in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/crypto/bytes.h"

namespace quorl::update {

// The per-user temporary folder joined with "quorl-update": downloaded installers and, in dry-run
// mode, "dryrun.txt". Per-user ($XDG_RUNTIME_DIR, else the user's cache folder), never the shared
// /tmp, so that no other local user can plant or swap an installer. None without such a folder.
std::optional<std::filesystem::path> update_dir();

// True when the text contains '/' or '\'.
bool has_path_separator(std::string_view text);

// An installer name the update accepts: at least 4 bytes, no path separator, ending in ".exe".
bool installer_name_ok(std::string_view file);

// True when `content` was read and its lower-case hexadecimal SHA-256 equals `expected` byte for
// byte (an upper-case digest never matches).
bool bytes_match_sha256(const std::optional<Bytes>& content, std::string_view expected);

// "не удалось сохранить обновление: {error}".
std::string save_error_text(std::string_view error);

// The whole content of a file, or none when it cannot be read.
std::optional<Bytes> read_whole_file(const std::filesystem::path& path);

// Creates the folder (with its parents) readable by the user alone; failures are left to the
// write that follows.
void create_private_dir(const std::filesystem::path& dir);

// Writes `content` to `path`, replacing any file there: written beside it under a temporary name
// and renamed over it, so that the path never holds a partly written installer. Fails with the
// platform's error text.
Status write_file_replacing(const std::filesystem::path& path, ByteView content);

}  // namespace quorl::update

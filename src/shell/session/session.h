// The web client's stored login: one token kept for the user in a protected file. Nothing of it
// stays in memory: every read goes to the file, every change replaces or deletes the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/record.h"
#include "platform/secret/data_protection.h"

namespace quorl {

struct Session {
    std::optional<std::string> token;
};

template <>
struct RecordSpec<Session> {
    static constexpr const char* name = "Session";
    static auto fields() { return std::tuple{field("token", &Session::token)}; }
};

// The description sealed into every session blob.
inline constexpr const char* kSessionDescription = "Quorl session";

// Tokens outside 1..512 bytes are not stored: they count as no token.
inline constexpr std::size_t kMaxSessionToken = 512;

// <local data dir>/session.bin, or with profile P <local data dir>/profiles/P.session. Stops the
// program with "local data dir" when that folder cannot be resolved.
std::filesystem::path session_path();

// Seals (`protect` set) or opens the bytes of a session file; none when that fails.
std::optional<std::vector<std::uint8_t>> session_crypt(std::span<const std::uint8_t> data, bool protect,
                                                       secret::DataProtector& protector);

// The stored token; none when the file is missing, unreadable, cannot be opened, is not exactly
// one Session value or holds no token.
std::optional<std::string> read_session(const std::filesystem::path& path, secret::DataProtector& protector);
std::optional<std::string> read_session();

// What session_put does with its argument: a token of 1..512 bytes replaces a different stored
// one; no token (or an empty or too long one) deletes the session file, also one that cannot be
// opened (keyring away or locked). An equal token, or no token with no file, leaves the file
// system untouched. Failures are not reported: when sealing fails nothing is written and the old
// file stays.
void put_session(const std::optional<std::string>& token, const std::filesystem::path& path,
                 secret::DataProtector& protector);
void put_session(const std::optional<std::string>& token);

}  // namespace quorl

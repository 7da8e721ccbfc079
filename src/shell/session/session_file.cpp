#include <cstdio>
#include <cstdlib>

#include "core/json_text.h"
#include "platform/paths/paths.h"
#include "shell/session/session.h"
#include "shell/settings/settings.h"

namespace quorl {
namespace {

std::optional<std::string> token_of(const std::vector<std::uint8_t>& plain) {
    auto value = parse_json_strict(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
    if (!value) return std::nullopt;
    auto session = decode<Session>(*value);
    if (!session) return std::nullopt;
    return std::move(session->token);
}

void store_session(const std::filesystem::path& path, const std::string& token, secret::DataProtector& protector) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);  // a failure shows in the write
    const std::string text = to_compact_json(json{{"token", token}});
    auto sealed = session_crypt(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), true,
                                protector);
    if (!sealed) return;  // no keyring: keep whatever is stored
    (void)write_file_bytes(path, std::move(*sealed));
}

}  // namespace

std::filesystem::path session_path() {
    auto dir = app_local_data_dir();
    if (!dir) {
        std::fprintf(stderr, "local data dir\n");
        std::fflush(stderr);
        std::exit(1);
    }
    if (auto profile = profile_name()) return *dir / "profiles" / (*profile + ".session");
    return *dir / "session.bin";
}

std::optional<std::vector<std::uint8_t>> session_crypt(std::span<const std::uint8_t> data, bool protect,
                                                       secret::DataProtector& protector) {
    return protect ? protector.protect(data, kSessionDescription) : protector.unprotect(data);
}

std::optional<std::string> read_session(const std::filesystem::path& path, secret::DataProtector& protector) {
    auto bytes = read_regular_file(path);
    if (!bytes) return std::nullopt;
    auto plain = session_crypt(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), false,
                               protector);
    if (!plain) return std::nullopt;
    return token_of(*plain);
}

std::optional<std::string> read_session() { return read_session(session_path(), secret::system_data_protector()); }

void put_session(const std::optional<std::string>& token, const std::filesystem::path& path,
                 secret::DataProtector& protector) {
    std::optional<std::string> wanted;
    if (token && !token->empty() && token->size() <= kMaxSessionToken) wanted = token;
    if (!wanted) {
        // Clearing the login removes the file whatever it holds. Compared with what can be
        // opened, a file sealed while the keyring is away would count as nothing stored and
        // stay, and the old login would come back once the keyring is there again.
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return;
    }
    if (wanted == read_session(path, protector)) return;
    store_session(path, *wanted, protector);
}

void put_session(const std::optional<std::string>& token) {
    put_session(token, session_path(), secret::system_data_protector());
}

}  // namespace quorl

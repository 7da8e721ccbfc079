/*
 * Finds Dota 2's game-state-integration folders through Steam's registry path and its library
 * list, writes or removes the config file there, and keeps the dota_gsi flag and token in the
 * saved settings. games_dota_gsi is the entry point: enabling makes sure a long enough token is
 * stored, writes the same text to every folder found and only then saves the flag; disabling
 * removes the files and saves the flag off. Both ways end by applying the saved games settings and
 * returning a snapshot.
 */
#include "games/dota_config.h"

#include <algorithm>
#include <system_error>

#include "core/text.h"
#include "games/games_commands.h"
#include "games/games_context.h"
#include "games/platform_reads.h"
#include "platform/crypto/hex.h"
#include "platform/crypto/random.h"
#include "shell/settings/settings.h"

namespace quorl::games {
namespace {

namespace fs = std::filesystem;

// A stored token shorter than this is replaced; 24 random bytes give 48 hex characters, so a fresh
// token always passes.
constexpr std::size_t kKeepTokenBytes = 32;
constexpr std::size_t kTokenRandomBytes = 24;

// Steam's library list is small; a larger file is not Steam's and counts as unreadable.
constexpr std::size_t kMaxLibraryFile = std::size_t{16} << 20;

std::optional<std::string> read_utf8_file(const fs::path& p) {
    auto text = read_regular_file(p, kMaxLibraryFile);
    // A missing, oversized or non-UTF-8 file counts as absent; then only Steam's own folder is
    // searched.
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    return text;
}

// The library folders named by the "path" lines of libraryfolders.vdf, in file order.
std::vector<std::string> library_paths(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        start = nl == std::string_view::npos ? text.size() : nl + 1;
        // The trim also drops a trailing '\r', since U+000D is white space.
        line = trim_unicode_space(line);
        // Only lines starting with the quoted key count: `"path"  "D:\\Games"` leaves rest as
        // `"D:\\Games"`, whose quotes are then stripped from both ends.
        if (line.substr(0, 6) != "\"path\"") continue;
        std::string_view rest = trim_unicode_space(line.substr(6));
        while (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
        while (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
        std::string value;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            value.push_back(rest[i]);
            // Each doubled backslash becomes one, so D:\\Games gives D:\Games; other characters
            // are copied unchanged.
            if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == '\\') ++i;
        }
        if (!value.empty()) out.push_back(std::move(value));
    }
    return out;
}

// "  key" padded with blanks to `col`, then the value.
std::string config_line(int indent, std::string_view key, std::size_t col, std::string_view value) {
    std::string line(static_cast<std::size_t>(indent), ' ');
    line += key;
    // Indent 2 plus `"uri"` makes 7 characters, padded to 15; a key already at or past `col` gets
    // its value with no blank between.
    if (line.size() < col) line.append(col - line.size(), ' ');
    line += value;
    line += '\n';
    return line;
}

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

std::vector<fs::path> find_dota_cfg_dirs(GamesContext& ctx) {
    std::vector<fs::path> out;
    auto steam = read_registry_string(ctx.registry, steam_registry_key(), "SteamPath");
    if (!steam) return out;
    // Steam's folder already uses this system's separator; nothing to convert.
    std::vector<std::string> libraries{*steam};
    if (auto text = read_utf8_file(fs::path(*steam) / "steamapps" / "libraryfolders.vdf")) {
        for (auto& p : library_paths(*text)) libraries.push_back(std::move(p));
    }
    for (const auto& lib : libraries) {
        const fs::path d = fs::path(lib) / "steamapps" / "common" / "dota 2 beta" / "game" / "dota";
        std::error_code ec;
        // An error while checking counts as no install; only the game folder must exist, while the
        // cfg subfolder is created when enabling.
        if (fs::is_directory(d, ec)) out.push_back(d / "cfg" / "gamestate_integration");
    }
    // Sorting and unique drop a library that repeats Steam's own folder, as long as the paths
    // compare equal.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string gsi_config_text(std::uint16_t port, const std::string& token) {
    std::string t;
    t += "\"Quorl\"\n";
    t += "{\n";
    t += config_line(2, "\"uri\"", 15, "\"http://127.0.0.1:" + std::to_string(port) + "/\"");
    t += config_line(2, "\"timeout\"", 15, "\"5.0\"");
    t += config_line(2, "\"buffer\"", 15, "\"1\"");
    t += config_line(2, "\"throttle\"", 15, "\"5\"");
    t += config_line(2, "\"heartbeat\"", 15, "\"30\"");
    t += "  \"data\"\n";
    t += "  {\n";
    t += config_line(4, "\"provider\"", 16, "\"1\"");
    t += config_line(4, "\"map\"", 16, "\"1\"");
    t += config_line(4, "\"player\"", 16, "\"1\"");
    t += config_line(4, "\"hero\"", 16, "\"1\"");
    t += "  }\n";
    t += "  \"auth\"\n";
    t += "  {\n";
    t += config_line(4, "\"token\"", 16, in_quotes(token));
    t += "  }\n";
    t += "}\n";
    return t;
}

Result<std::string> new_gsi_token() {
    auto bytes = crypto::random_bytes(kTokenRandomBytes);
    // A failure to get random bytes fails the enable before anything is saved.
    if (!bytes) return fail("Не удалось создать токен: " + bytes.error());
    return crypto::hex_lower(*bytes);
}

Result<GamesSnapshot> games_dota_gsi(GamesContext& ctx, bool enabled) {
    if (!enabled) {
        for (const auto& dir : find_dota_cfg_dirs(ctx)) {
            std::error_code ec;
            // Removal errors are ignored, so disabling succeeds even when Dota or the file is not
            // found.
            fs::remove(dir / kGsiConfigFile, ec);
        }
        Settings s = load_settings();
        s.games.dota_gsi = false;
        if (Status saved = save_settings(s); !saved) return fail(saved.error());
        apply_games_settings(ctx, s.games);
        return games_snapshot(ctx.cells);
    }

    Settings s = load_settings();
    std::string token = s.games.gsi_token;
    // The new token is saved before any folder is searched, so it persists even when Dota is not
    // found.
    if (token.size() < kKeepTokenBytes) {
        auto fresh = new_gsi_token();
        if (!fresh) return fail(fresh.error());
        token = *fresh;
        s.games.gsi_token = token;
        if (Status saved = save_settings(s); !saved) return fail(saved.error());
    }

    const std::vector<fs::path> dirs = find_dota_cfg_dirs(ctx);
    // The flag is left as it was when no folder is found.
    if (dirs.empty()) return fail("Dota 2 не найдена в библиотеках Steam");

    const std::string text = gsi_config_text(kGsiPort, token);
    for (const auto& dir : dirs) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        // The first failing folder stops the loop: earlier folders keep their file and the flag is
        // not set.
        if (ec) return fail(ec.message());
        if (Status written = write_file_bytes(dir / kGsiConfigFile, text); !written) return fail(written.error());
    }

    // The settings are loaded anew and only dota_gsi is changed before saving.
    Settings again = load_settings();
    again.games.dota_gsi = true;
    if (Status saved = save_settings(again); !saved) return fail(saved.error());
    apply_games_settings(ctx, again.games);
    return games_snapshot(ctx.cells);
}

}  // namespace quorl::games

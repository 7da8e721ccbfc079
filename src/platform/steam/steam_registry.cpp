/*
 * Reads Steam's per-user values from ~/.steam/registry.vdf. Each read finds the home folder, loads
 * and parses the whole file, then walks Registry → HKCU → each backslash-separated part of the key
 * path before taking the named value. read_string adds a fallback for Steam's own folder by
 * resolving the ~/.steam/steam link, and read_dword turns the text into a 32-bit number. Apart
 * from the optional fixed home folder, nothing is kept between calls. user_steam_registry hands
 * out one shared instance.
 */
#include "platform/steam/steam_registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/text.h"
#include "platform/steam/vdf.h"

namespace quorl::steam {
namespace {

namespace fs = std::filesystem;

// The registry.vdf file is small; anything beyond this is not Steam's.
constexpr std::uintmax_t kMaxRegistryFile = 16u << 20;

// A file whose size cannot be read, or that is larger than 16 MiB, gives none before any byte is
// read; a read error after opening also gives none.
std::optional<std::string> read_file(const fs::path& p) {
    std::error_code ec;
    auto size = fs::file_size(p, ec);
    if (ec || size > kMaxRegistryFile) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

// Every backslash splits, so two in a row give an empty part between them, and that part matches
// only an entry whose key is empty. An empty path gives no parts at all, so lookup then reads the
// value directly from HKCU.
std::vector<std::string_view> split_key_path(std::string_view path) {
    std::vector<std::string_view> out;
    if (path.empty()) return out;
    std::size_t start = 0;
    for (;;) {
        auto cut = path.find('\\', start);
        out.push_back(path.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
        if (cut == std::string_view::npos) break;
        start = cut + 1;
    }
    return out;
}

}  // namespace

VdfSteamRegistry::VdfSteamRegistry(fs::path home) : home_(std::move(home)) {}

// A fixed home_ wins; otherwise a non-empty $HOME, then the password entry of the real user ID. An
// empty result makes every lookup give none.
fs::path VdfSteamRegistry::home() const {
    if (!home_.empty()) return home_;
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // pw_dir points into buf, so it is turned into a path by the return before buf goes out of
    // scope.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) return found->pw_dir;
    return {};
}

std::optional<std::string> VdfSteamRegistry::lookup(std::string_view key_path, std::string_view value) {
    const fs::path h = home();
    if (h.empty()) return std::nullopt;
    auto text = read_file(h / ".steam" / "registry.vdf");
    if (!text) return std::nullopt;
    auto root = parse_vdf(*text);
    if (!root) return std::nullopt;
    const VdfNode* node = root->child("Registry");
    // A missing "Registry" or "HKCU" leaves node null, and the loop below then stops at once.
    if (node) node = node->child("HKCU");
    for (std::string_view part : split_key_path(key_path)) {
        if (!node) break;
        node = node->child(part);
    }
    if (!node) return std::nullopt;
    auto v = node->text(value);
    if (!v) return std::nullopt;
    return utf8_lossy(*v);
}

std::optional<std::string> VdfSteamRegistry::read_string(std::string_view key_path, std::string_view value) {
    // A value the file names is returned as it is, even when the ~/.steam/steam link points
    // elsewhere.
    if (auto v = lookup(key_path, value)) return v;
    // Steam's own folder: when the file does not name it, the link Steam keeps in ~/.steam.
    if (ascii_iequals(key_path, "Software\\Valve\\Steam") && ascii_iequals(value, "SteamPath")) {
        const fs::path h = home();
        if (h.empty()) return std::nullopt;
        std::error_code ec;
        // canonical resolves the link fully, so a dangling link fails here and gives none; the
        // result is the resolved target, not ~/.steam/steam itself.
        fs::path target = fs::canonical(h / ".steam" / "steam", ec);
        if (ec || !fs::is_directory(target, ec)) return std::nullopt;
        return target.string();
    }
    return std::nullopt;
}

std::optional<std::uint32_t> VdfSteamRegistry::read_dword(std::string_view key_path, std::string_view value) {
    auto v = lookup(key_path, value);
    // At most 10 digits, as many as 4294967295 has, so the 64-bit sum cannot overflow (9999999999
    // at most). An empty text, a sign or any non-digit gives none: "-1" and "730 " both fail.
    if (!v || v->empty() || v->size() > 10) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : *v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // For example, "4294967296" passes the length check but is one past the 32-bit range, so it is
    // refused here.
    if (n > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

SteamRegistry& user_steam_registry() {
    // This is built on the first call, with an empty home, so each read uses the home folder
    // current at that time.
    static VdfSteamRegistry registry;
    return registry;
}

}  // namespace quorl::steam

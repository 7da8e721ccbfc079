// The games catalog supplied by the web client, and its file "games-catalog.json".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"

namespace quorl::games {

struct CatalogGame {
    std::int32_t id = 0;
    std::string name;
    std::vector<std::string> exes;           // lower case once set through games_set_catalog
    std::optional<std::string> path_hint;    // must occur inside the lower-case image path
    std::optional<std::uint32_t> steam_appid;
};

bool operator==(const CatalogGame& a, const CatalogGame& b);

// At most this many entries are kept from the web client's list.
inline constexpr std::size_t kMaxCatalogEntries = 5000;

// The largest catalog file read at start (several times what 5000 plain entries take); a larger
// file counts as unreadable, and a catalog whose text would be larger is not written.
inline constexpr std::size_t kMaxCatalogFile = std::size_t{16} << 20;

// The catalog from a file's text: a JSON array of entries, each an object or an array of exactly
// the five values. Any fault anywhere gives none (the list is used whole or not at all).
std::optional<std::vector<CatalogGame>> parse_catalog_text(std::string_view text);

// The file's text: compact JSON, members in declaration order, absent values as null.
std::string catalog_text(const std::vector<CatalogGame>& catalog);

// The entry with its executable names and path hint lower-cased.
CatalogGame lower_cased(CatalogGame game);

}  // namespace quorl::games

namespace quorl {
template <>
struct RecordSpec<games::CatalogGame> {
    static constexpr const char* name = "CatalogGame";
    static auto fields() {
        using G = games::CatalogGame;
        return std::tuple{field("id", &G::id), field("name", &G::name), field("exes", &G::exes),
                          field("path_hint", &G::path_hint), field("steam_appid", &G::steam_appid)};
    }
};
}  // namespace quorl

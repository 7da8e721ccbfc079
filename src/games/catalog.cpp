/*
 * Reads and writes the catalog file through the record decoder and encoder, and lower-cases an
 * entry's executable names and path hint so they can be compared with lower-case process names and
 * paths.
 */
#include "games/catalog.h"

#include "games/unicode_case.h"

namespace quorl::games {

bool operator==(const CatalogGame& a, const CatalogGame& b) {
    return a.id == b.id && a.name == b.name && a.exes == b.exes && a.path_hint == b.path_hint &&
           a.steam_appid == b.steam_appid;
}

std::optional<std::vector<CatalogGame>> parse_catalog_text(std::string_view text) {
    auto doc = parse_json_strict(text);
    if (!doc) return std::nullopt;
    // One element that fails to decode rejects the whole list; no partial catalog is returned.
    auto list = decode<std::vector<CatalogGame>>(*doc);
    if (!list) return std::nullopt;
    return std::move(list).value();
}

std::string catalog_text(const std::vector<CatalogGame>& catalog) {
    return encode(catalog).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

CatalogGame lower_cased(CatalogGame game) {
    // unicode_lower is used rather than ascii_lower, so non-ASCII letters in names are lowered
    // too.
    for (auto& exe : game.exes) exe = unicode_lower(exe);
    if (game.path_hint) game.path_hint = unicode_lower(*game.path_hint);
    return game;
}

}  // namespace quorl::games

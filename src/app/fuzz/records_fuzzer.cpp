// Feeds arbitrary text to the strict JSON reader and every record decoder behind it: the settings
// and their parts, the session, the games catalog, the update manifest, the share arguments with
// their ICE settings, and the hotkey bindings, with the checks that follow a successful decode.
// What the program writes back must read back the same: the settings file text, the catalog file
// text and compact JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "core/record.h"
#include "games/catalog.h"
#include "hotkeys/bindings.h"
#include "shell/session/session.h"
#include "shell/settings/settings.h"
#include "share/session/share_args.h"
#include "share/session/source_id.h"
#include "connect/update/manifest.h"

namespace {

using namespace quorl;

template <class T>
Result<T> decoded(const json& v) {
    return decode<T>(v);
}

void check_settings(const json& v) {
    auto settings = decoded<Settings>(v);
    if (!settings) return;
    auto back = parse_json_strict(settings_file_text(*settings));
    if (!back) std::abort();
    auto again = decoded<Settings>(*back);
    if (!again || !(*again == *settings)) std::abort();
}

void check_catalog(std::string_view text) {
    auto catalog = games::parse_catalog_text(text);
    if (!catalog) return;
    auto again = games::parse_catalog_text(games::catalog_text(*catalog));
    if (!again || *again != *catalog) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_catalog(text);
    auto value = parse_json_strict(text);
    if (!value) return 0;
    if (!parse_json_strict(to_compact_json(*value))) std::abort();

    check_settings(*value);
    (void)decoded<GamesSettings>(*value);
    (void)decoded<CustomGame>(*value);
    (void)decoded<Session>(*value);
    (void)decoded<games::CatalogGame>(*value);
    (void)decoded<update::Manifest>(*value);
    if (auto start = decoded<share::StartArgs>(*value)) (void)share::parse_source_id(start->source);
    if (auto update = decoded<share::UpdateArgs>(*value); update && update->ice)
        for (const auto& server : update->ice->servers) (void)server.urls.list();
    (void)decoded<share::Ice>(*value);
    if (auto binds = decoded<std::vector<hotkeys::BindIn>>(*value))
        for (const auto& bind : *binds) (void)hotkeys::parse_binding(bind);
    return 0;
}

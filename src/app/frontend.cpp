/*
 * Wraps the asset arrays linked into the program as tables and reads the icon images out of them.
 */
#include "app/frontend.h"

extern const quorl::shell::Asset quorl_frontend_assets[];
extern const std::size_t quorl_frontend_assets_count;
extern const quorl::shell::Asset quorl_icon_assets[];
extern const std::size_t quorl_icon_assets_count;

namespace quorl::app {

shell::AssetTable frontend_assets() { return {quorl_frontend_assets, quorl_frontend_assets_count}; }
shell::AssetTable icon_assets() { return {quorl_icon_assets, quorl_icon_assets_count}; }

std::vector<std::string> window_icon_images() {
    std::vector<std::string> out;
    // An icon whose body cannot be read is skipped, so the list may be shorter than the table, or
    // empty.
    for (const auto& a : icon_assets())
        if (auto body = shell::asset_body(a)) out.push_back(std::move(body).value());
    return out;
}

std::optional<std::string> default_window_icon() {
    // Looked up by the exact path key; a missing entry and an unreadable body both give nullopt.
    const shell::Asset* a = shell::find_asset(icon_assets(), "/32x32.png");
    if (!a) return std::nullopt;
    auto body = shell::asset_body(*a);
    if (!body) return std::nullopt;
    return std::move(body).value();
}

}  // namespace quorl::app

/*
 * Builds the ordered context menu for one pointer place: candidate groups are collected first,
 * then joined with a separator between each pair of non-empty groups.
 */
#include "platform/shell/context_menu.h"

namespace quorl::shell {
namespace {

MenuItem item(MenuAction action, bool enabled = true) { return {action, enabled, {}}; }

}  // namespace

std::vector<MenuItem> context_menu_items(const MenuPlace& place) {
    std::vector<std::vector<MenuItem>> groups;
    if (place.editable) {
        std::vector<MenuItem> spelling;
        // Each suggestion becomes its own replace_word item; with no suggestions this group stays
        // empty and is dropped below.
        for (const auto& word : place.suggestions) spelling.push_back({MenuAction::replace_word, true, word});
        groups.push_back(std::move(spelling));
        groups.push_back({item(MenuAction::cut, place.can_cut), item(MenuAction::copy, place.can_copy),
                          item(MenuAction::paste, place.can_paste)});
        groups.push_back({item(MenuAction::select_all, place.can_select_all)});
    } else if (place.has_selection) {
        groups.push_back({item(MenuAction::copy, place.can_copy)});
    }
    if (place.on_link) groups.push_back({item(MenuAction::copy_link)});
    if (place.on_image) groups.push_back({item(MenuAction::copy_image)});

    std::vector<MenuItem> items;
    for (auto& group : groups) {
        if (group.empty()) continue;
        // A separator never comes first or last, so an empty result means nothing applies.
        if (!items.empty()) items.push_back(item(MenuAction::separator));
        items.insert(items.end(), group.begin(), group.end());
    }
    return items;
}

}  // namespace quorl::shell

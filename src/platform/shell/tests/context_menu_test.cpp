/*
 * Checks which items context_menu_items builds for each place the engine reports. Each MenuPlace
 * is built from flags, copying an earlier place and changing one or two of them, and the resulting
 * list is rendered as text, one word per item, so each case compares a whole menu, order and
 * separators included.
 */
#include "platform/shell/context_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorl::shell {
namespace {

std::string describe(const std::vector<MenuItem>& items) {
    // Names are looked up by the numeric MenuAction value, so their order must follow the enum's,
    // with "|" standing for a separator.
    static const char* const names[] = {"replace", "cut", "copy", "paste", "select_all", "copy_link", "copy_image", "|"};
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) text += " ";
        text += names[static_cast<int>(item.action)];
        // Spelling replacements show the word they would put in.
        if (item.action == MenuAction::replace_word) text += "(" + item.word + ")";
        // A disabled item is marked "-off".
        if (!item.enabled) text += "-off";
    }
    return text;
}

TEST(ContextMenu, EachPlaceGetsOnlyWhatCanBeDoneThere) {
    // The engine's requests as the view gets them: a field reports its edit flags whatever is
    // selected; a plain spot of the page reports it may select all, which is no reason for a menu.
    MenuPlace spot;
    spot.can_select_all = true;
    MenuPlace empty_field;
    empty_field.editable = true;
    empty_field.can_paste = true;
    empty_field.can_select_all = true;
    MenuPlace field_with_selection = empty_field;
    field_with_selection.has_selection = true;
    field_with_selection.can_cut = field_with_selection.can_copy = true;
    MenuPlace nothing_to_paste = field_with_selection;
    nothing_to_paste.can_paste = false;
    MenuPlace password = field_with_selection;  // selected, but the engine lets nothing out of it
    password.can_cut = password.can_copy = false;
    MenuPlace misspelled = empty_field;
    misspelled.suggestions = {"hello", "hallo"};
    MenuPlace selection;
    selection.has_selection = selection.can_copy = selection.can_select_all = true;
    MenuPlace link = spot;
    link.on_link = true;
    MenuPlace selection_in_link = selection;
    selection_in_link.on_link = true;
    MenuPlace image = spot;
    image.on_image = true;
    MenuPlace image_in_link = link;
    image_in_link.on_image = true;
    MenuPlace link_in_editable = empty_field;
    link_in_editable.on_link = true;
    MenuPlace suggestions_outside_a_field = spot;
    suggestions_outside_a_field.suggestions = {"hello"};

    // Inside a field, cut and copy are listed even when off, while a plain spot, or suggestions
    // outside a field, give no menu; groups run suggestions, edit items, select all, then link and
    // image items, separated by "|".
    struct Case {
        const char* place;
        MenuPlace given;
        const char* menu;
    } cases[] = {
        {"a plain spot", spot, ""},
        {"nothing at all", MenuPlace{}, ""},
        {"an empty field", empty_field, "cut-off copy-off paste | select_all"},
        {"a field with a selection", field_with_selection, "cut copy paste | select_all"},
        {"a field, nothing to paste", nothing_to_paste, "cut copy paste-off | select_all"},
        {"a password field", password, "cut-off copy-off paste | select_all"},
        {"a misspelled word", misspelled, "replace(hello) replace(hallo) | cut-off copy-off paste | select_all"},
        {"a selection of the page", selection, "copy"},
        {"a link", link, "copy_link"},
        {"a selection in a link", selection_in_link, "copy | copy_link"},
        {"an image", image, "copy_image"},
        {"an image in a link", image_in_link, "copy_link | copy_image"},
        {"a link in editable content", link_in_editable, "cut-off copy-off paste | select_all | copy_link"},
        {"suggestions outside a field", suggestions_outside_a_field, ""},
    };
    // Each failure is reported with its place's name.
    for (const auto& c : cases) EXPECT_EQ(describe(context_menu_items(c.given)), c.menu) << c.place;
}

}  // namespace
}  // namespace quorl::shell

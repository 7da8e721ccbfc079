// What the page's context menu offers at the place under the pointer: what a user edits or copies
// there, and nothing of a browser's (no navigation, no saving of the page, no page source, no
// inspector: the window is the service's client, and those are for a page's developer). Where
// nothing applies the menu does not open. Internal to the shell; nothing here names a Qt type.
#pragma once

#include <string>
#include <vector>

namespace quorl::shell {

// What the engine tells about the place where the menu was asked for.
struct MenuPlace {
    bool editable = false;       // a text field or editable content
    bool has_selection = false;  // some text is selected there
    bool on_link = false;        // a link with an address
    bool on_image = false;       // an image that has loaded
    // What the engine lets the user do there now (nothing to paste, a password that may not be
    // copied, ...).
    bool can_cut = false, can_copy = false, can_paste = false, can_select_all = false;
    // The engine's spellings for a misspelled word under the pointer, best first.
    std::vector<std::string> suggestions;
};

enum class MenuAction {
    replace_word,  // puts `MenuItem::word` in place of the misspelled word
    cut,
    copy,
    paste,
    select_all,
    copy_link,   // the link's address
    copy_image,  // the image itself
    separator,
};

struct MenuItem {
    MenuAction action;
    bool enabled = true;
    std::string word;  // replace_word only

    bool operator==(const MenuItem&) const = default;
};

// The items of the menu, in order, with separators between groups; empty when nothing applies.
// A text field gets its spelling suggestions, then cut, copy, paste and select all (each enabled
// as the engine allows); a selection elsewhere gets copy; a link copying its address; an image
// copying the image.
std::vector<MenuItem> context_menu_items(const MenuPlace& place);

}  // namespace quorl::shell

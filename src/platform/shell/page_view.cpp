/*
 * Replaces the engine's own context menu with one built for the place under the pointer.
 * contextMenuEvent reads the engine's last context-menu request and turns it into a MenuPlace
 * through place_of. It asks context_menu_items for the entries and shows them in a QMenu with
 * Russian texts from text_of. A chosen entry comes back through run, which replaces the misspelled
 * word or triggers the page action that web_action_of maps it to.
 */
#include "platform/shell/page_view.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEngineContextMenuRequest>

#include "platform/shell/context_menu.h"

namespace quorl::shell {
namespace {

using Request = QWebEngineContextMenuRequest;

// An image counts only when the engine calls it one, its address is valid and it did not fail to
// load, so a broken image offers nothing to copy.
MenuPlace place_of(const Request& request) {
    MenuPlace place;
    place.editable = request.isContentEditable();
    place.has_selection = !request.selectedText().isEmpty();
    place.on_link = request.linkUrl().isValid();
    place.on_image = request.mediaType() == Request::MediaTypeImage && request.mediaUrl().isValid() &&
                     !request.mediaFlags().testFlag(Request::MediaInError);
    const Request::EditFlags flags = request.editFlags();
    place.can_cut = flags.testFlag(Request::CanCut);
    place.can_copy = flags.testFlag(Request::CanCopy);
    place.can_paste = flags.testFlag(Request::CanPaste);
    place.can_select_all = flags.testFlag(Request::CanSelectAll);
    // Suggestions stay empty unless the engine reports a misspelled word.
    if (!request.misspelledWord().isEmpty())
        for (const QString& word : request.spellCheckerSuggestions()) place.suggestions.push_back(word.toStdString());
    return place;
}

// The menu's texts, as a desktop program in Russian says them.
QString text_of(const MenuItem& item) {
    switch (item.action) {
    case MenuAction::replace_word: return QString::fromStdString(item.word);
    case MenuAction::cut: return QString::fromUtf8("Вырезать");
    case MenuAction::copy: return QString::fromUtf8("Копировать");
    case MenuAction::paste: return QString::fromUtf8("Вставить");
    case MenuAction::select_all: return QString::fromUtf8("Выделить всё");
    case MenuAction::copy_link: return QString::fromUtf8("Копировать адрес ссылки");
    case MenuAction::copy_image: return QString::fromUtf8("Копировать изображение");
    case MenuAction::separator: break;
    }
    // A separator gets no text: contextMenuEvent adds separators itself and never asks for one.
    return {};
}

QWebEnginePage::WebAction web_action_of(MenuAction action) {
    switch (action) {
    case MenuAction::cut: return QWebEnginePage::Cut;
    case MenuAction::copy: return QWebEnginePage::Copy;
    case MenuAction::paste: return QWebEnginePage::Paste;
    case MenuAction::select_all: return QWebEnginePage::SelectAll;
    case MenuAction::copy_link: return QWebEnginePage::CopyLinkToClipboard;
    case MenuAction::copy_image: return QWebEnginePage::CopyImageToClipboard;
    case MenuAction::replace_word:
    case MenuAction::separator: break;
    }
    // replace_word has no page action; run handles it before this is reached.
    return QWebEnginePage::NoWebAction;
}

}  // namespace

void PageView::contextMenuEvent(QContextMenuEvent* event) {
    // Accepted before any return, so each early return below ends the event with no menu at all.
    event->accept();
    // The engine's request describes the place; a request of the window system itself (a key or
    // button that the engine did not see) says nothing about the page.
    const Request* request = lastContextMenuRequest();
    if (event->spontaneous() || !request) return;
    const std::vector<MenuItem> items = context_menu_items(place_of(*request));
    // With no entries for this place, nothing opens.
    if (items.empty()) return;
    auto* menu = new QMenu(this);
    // Parented to the view and deleted when it closes, so repeated menus do not pile up.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuItem& item : items) {
        if (item.action == MenuAction::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(text_of(item));
        action->setEnabled(item.enabled);
        // The item is captured by value because `items` is gone once this function returns.
        connect(action, &QAction::triggered, this, [this, item] { run(item); });
    }
    // popup returns at once, so the menu's choice arrives later through run.
    menu->popup(event->globalPos());
}

void PageView::run(const MenuItem& item) {
    // The copy actions act on the place of the engine's last request, which is this menu's: a new
    // request closes the menu first.
    if (item.action == MenuAction::replace_word) page()->replaceMisspelledWord(QString::fromStdString(item.word));
    else page()->triggerAction(web_action_of(item.action));
}

}  // namespace quorl::shell

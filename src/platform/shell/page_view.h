// The window's web view (internal to the shell): the page's context menu in the program's
// language, with what the place under the pointer calls for (context_menu.h) in place of the
// engine's browser menu.
#pragma once

#include <QWebEngineView>

namespace quorl::shell {

struct MenuItem;

class PageView : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;

protected:
    // Called by the engine when the page let the user's request for a menu through (a page that
    // handles "contextmenu" itself never gets here).
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void run(const MenuItem& item);
};

}  // namespace quorl::shell

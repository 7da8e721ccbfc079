// Full screen for an element of a window's page, as a browser tab gives it (internal to the
// shell): while the page shows an element full screen, the window covers the monitor it is on;
// when the page leaves full screen (Esc, the page's own exit, the element going away, a
// navigation), the window comes back to exactly its size, position and maximised state from
// before. Which documents may ask is the engine's own rule: the page's own, and frames of other
// sites that their page allowed full screen.
#pragma once

#include <QObject>
#include <QRect>

class QShortcut;
class QWebEngineFullScreenRequest;
class QWebEnginePage;
class QWidget;

namespace quorl::shell {

class PageFullScreen : public QObject {
public:
    // `window` is the top-level widget that shows `page`; both outlive this object.
    PageFullScreen(QWidget* window, QWebEnginePage* page);

    // The page shows an element full screen (and so the window is full screen).
    bool active() const { return active_; }

private:
    void requested(QWebEngineFullScreenRequest& request);
    void enter();
    void leave();

    QWidget* window_;
    QWebEnginePage* page_;
    QShortcut* escape_;
    bool active_ = false;
    bool was_maximized_ = false;
    QRect geometry_;  // the window's own geometry before (its unmaximised one when maximised)
};

}  // namespace quorl::shell

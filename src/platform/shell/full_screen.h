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
    // `window`, the top-level widget that shows `page`, owns this object; the page lives as long.
    PageFullScreen(QWidget* window, QWebEnginePage* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void requested(QWebEngineFullScreenRequest& request);
    void enter();
    void leave();
    void restore();

    QWidget* window_;
    QWebEnginePage* page_;
    QShortcut* escape_;
    bool active_ = false;  // the page shows an element full screen
    bool was_maximized_ = false;
    bool restore_when_shown_ = false;  // the page left full screen while the window was minimised or hidden
    QRect geometry_;  // the window's geometry before, when it was not maximised
};

}  // namespace quorl::shell

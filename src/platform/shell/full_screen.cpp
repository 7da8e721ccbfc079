#include "platform/shell/full_screen.h"

#include <QShortcut>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWidget>

namespace quorl::shell {

PageFullScreen::PageFullScreen(QWidget* window, QWebEnginePage* page)
    : QObject(window), window_(window), page_(page), escape_(new QShortcut(QKeySequence(Qt::Key_Escape), window)) {
    // The engine leaves Esc to the application: while full screen it ends the page's full screen,
    // as in a browser, and the page does not see it.
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, this, [this] { page_->triggerAction(QWebEnginePage::ExitFullScreen); });
    connect(page_, &QWebEnginePage::fullScreenRequested, this,
            [this](QWebEngineFullScreenRequest request) { requested(request); });
}

void PageFullScreen::requested(QWebEngineFullScreenRequest& request) {
    // Another element of a page already full screen, or the end of a full screen the window never
    // entered, leaves the window as it is.
    request.accept();
    if (request.toggleOn() && !active_) enter();
    else if (!request.toggleOn() && active_) leave();
}

void PageFullScreen::enter() {
    was_maximized_ = window_->isMaximized();
    geometry_ = was_maximized_ ? window_->normalGeometry() : window_->geometry();
    active_ = true;
    escape_->setEnabled(true);
    // The window manager puts the window full screen on the monitor the window is on.
    window_->showFullScreen();
}

void PageFullScreen::leave() {
    active_ = false;
    escape_->setEnabled(false);
    if (was_maximized_) {
        window_->showMaximized();
        return;
    }
    window_->showNormal();
    window_->setGeometry(geometry_);
}

}  // namespace quorl::shell

#include "platform/shell/full_screen.h"

#include <QEvent>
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
    window_->installEventFilter(this);
}

void PageFullScreen::requested(QWebEngineFullScreenRequest& request) {
    // Another element of a page already full screen, or the end of a full screen the window never
    // entered, leaves the window as it is.
    request.accept();
    if (request.toggleOn() && !active_) enter();
    else if (!request.toggleOn() && active_) leave();
}

void PageFullScreen::enter() {
    // A window still full screen from before (the page left while it was minimised) keeps the
    // place it had before that.
    if (!restore_when_shown_) {
        was_maximized_ = window_->isMaximized();
        geometry_ = window_->geometry();
    }
    restore_when_shown_ = false;
    active_ = true;
    escape_->setEnabled(true);
    // The window manager puts the window full screen on the monitor the window is on.
    window_->showFullScreen();
}

void PageFullScreen::leave() {
    active_ = false;
    escape_->setEnabled(false);
    // A window minimised or hidden meanwhile stays so (changing its state now would show it): it
    // comes back as it was before full screen when the user brings it back.
    if (window_->isMinimized() || !window_->isVisible()) {
        restore_when_shown_ = true;
        return;
    }
    restore();
}

void PageFullScreen::restore() {
    restore_when_shown_ = false;
    Qt::WindowStates state = window_->windowState() & ~Qt::WindowFullScreen;
    if (was_maximized_) state |= Qt::WindowMaximized;
    window_->setWindowState(state);
    // Not every window manager puts a window back where it was before full screen.
    if (!was_maximized_) window_->setGeometry(geometry_);
}

bool PageFullScreen::eventFilter(QObject*, QEvent* event) {
    const auto type = event->type();
    if (restore_when_shown_ && (type == QEvent::Show || type == QEvent::WindowStateChange) && window_->isVisible() &&
        !window_->isMinimized())
        restore();
    return false;
}

}  // namespace quorl::shell

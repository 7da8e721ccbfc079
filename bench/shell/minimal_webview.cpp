// The smallest Qt WebEngine window that shows a page of the start page's background colour: the
// baseline that the program's own start-up is compared with. Like the program it is frameless and
// keeps its web storage in a persistent profile under the data folder, so that a first start is a
// fresh profile and a second one a kept profile.
#include <unistd.h>

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdlib>

int main(int argc, char** argv) {
    // Chromium's sandbox cannot run as root; the program turns it off there too.
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    QApplication app(argc, argv);
    QWebEngineProfile profile(QStringLiteral("minimal"));
    QWebEnginePage page(&profile);
    QWebEngineView view;
    view.setPage(&page);
    view.setWindowFlag(Qt::FramelessWindowHint);
    view.resize(1280, 820);
    // The start page's background, oklch(0.17 0.01 270), in a notation every engine reads.
    page.setHtml(QStringLiteral("<!doctype html><html><body style='margin:0;height:100vh;background:#0e0f14'>"
                                "</body></html>"));
    view.show();
    int rc = QApplication::exec();
    // The page goes before its profile, and the view lets go of it first.
    view.setPage(nullptr);
    return rc;
}

/*
 * Builds the tray icon and its menu from a TraySpec and turns Qt's activation signals into
 * TrayIconEvents for the program. create fills in the menu actions, icon image, tooltip and
 * activation handler, then shows the icon. Both connected lambdas hold a raw pointer to the Tray.
 * Each connection's context object is a Qt object the Tray owns, so destroying the Tray
 * disconnects them before the pointer could dangle.
 */
#include "platform/shell/tray.h"

#include <QCursor>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "platform/shell/internal.h"

namespace quorl::shell {

Tray::Tray(Application& app, TraySpec spec) : app_(app), spec_(std::move(spec)) {}

Result<std::unique_ptr<Tray>> Tray::create(Application& app, TraySpec spec) {
    std::unique_ptr<Tray> t(new Tray(app, std::move(spec)));
    t->menu_ = std::make_unique<QMenu>();
    Tray* self = t.get();
    for (const auto& [id, text] : t->spec_.menu) {
        QAction* action = t->menu_->addAction(QString::fromStdString(text));
        QObject::connect(action, &QAction::triggered, action, [self, id = id] {
            if (self->spec_.on_menu) self->spec_.on_menu(self->app_, id);
        });
    }
    t->icon_ = std::make_unique<QSystemTrayIcon>();
    QPixmap pixmap;
    // A missing or undecodable PNG leaves the icon without an image rather than failing create.
    if (t->spec_.icon_png &&
        pixmap.loadFromData(reinterpret_cast<const uchar*>(t->spec_.icon_png->data()),
                            static_cast<uint>(t->spec_.icon_png->size()), "PNG"))
        t->icon_->setIcon(QIcon(pixmap));
    t->icon_->setToolTip(QString::fromStdString(t->spec_.tooltip));
    // The menu is attached only when it has entries, so the right button never opens an empty
    // menu.
    if (!t->spec_.menu.empty()) t->icon_->setContextMenu(t->menu_.get());
    QObject::connect(t->icon_.get(), &QSystemTrayIcon::activated, t->icon_.get(),
                     [self](QSystemTrayIcon::ActivationReason reason) {
                         switch (reason) {
                         case QSystemTrayIcon::Trigger:
                             // A left click opens the menu only when the spec asks for it and
                             // there are entries; the click is reported either way.
                             if (self->spec_.menu_on_left_click && !self->spec_.menu.empty())
                                 self->menu_->popup(QCursor::pos());
                             self->report(TrayIconEvent::Kind::click, TrayIconEvent::Button::left);
                             break;
                         case QSystemTrayIcon::DoubleClick:
                             self->report(TrayIconEvent::Kind::double_click, TrayIconEvent::Button::left);
                             break;
                         case QSystemTrayIcon::MiddleClick:
                             self->report(TrayIconEvent::Kind::click, TrayIconEvent::Button::middle);
                             break;
                         case QSystemTrayIcon::Context:
                             self->report(TrayIconEvent::Kind::click, TrayIconEvent::Button::right);
                             break;
                         default:
                             break;
                         }
                     });
    t->icon_->show();
    return t;
}

Tray::~Tray() {
    if (icon_) icon_->hide();
}

void Tray::set_tooltip(const std::string& text) { icon_->setToolTip(QString::fromStdString(text)); }

// Qt reports a finished click: the press and the release, in order.
void Tray::report(TrayIconEvent::Kind kind, TrayIconEvent::Button button) {
    if (!spec_.on_icon) return;
    TrayIconEvent e;
    e.id = spec_.id;
    e.kind = kind;
    e.button = button;
    e.state = TrayIconEvent::State::down;
    spec_.on_icon(app_, e);
    // Only a plain click gets the matching up event; a double click is reported as a single down.
    if (kind == TrayIconEvent::Kind::click) {
        e.state = TrayIconEvent::State::up;
        spec_.on_icon(app_, e);
    }
}

}  // namespace quorl::shell

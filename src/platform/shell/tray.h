// The tray icon (Qt's system tray icon: a StatusNotifierItem where the desktop has a watcher for
// one, the XEmbed system tray otherwise): image, tooltip, a menu on the right button, and every
// click reported to the program (internal to the shell).
#pragma once

#include <memory>
#include <string>

#include "platform/shell/shell.h"

class QMenu;
class QSystemTrayIcon;

namespace quorl::shell {

class Tray {
public:
    static Result<std::unique_ptr<Tray>> create(Application& app, TraySpec spec);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    void set_tooltip(const std::string& text);

private:
    Tray(Application& app, TraySpec spec);
    void report(TrayIconEvent::Kind kind, TrayIconEvent::Button button);

    Application& app_;
    TraySpec spec_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace quorl::shell

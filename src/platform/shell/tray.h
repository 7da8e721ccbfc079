// The tray icon (XEmbed system tray through GtkStatusIcon): image, tooltip, a menu on the right
// button, and every click reported to the program (internal to the shell).
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/shell/shell.h"

namespace quorl::shell {

class Tray {
public:
    static Result<std::unique_ptr<Tray>> create(Application& app, TraySpec spec);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    void set_tooltip(const std::string& text);

private:
    Tray(Application& app, TraySpec spec) : app_(app), spec_(std::move(spec)) {}
    static gboolean on_button(GtkStatusIcon*, GdkEventButton* ev, gpointer self);
    static void on_popup(GtkStatusIcon*, guint button, guint time, gpointer self);

    Application& app_;
    TraySpec spec_;
    GtkStatusIcon* icon_ = nullptr;
    GtkWidget* menu_ = nullptr;
};

}  // namespace quorl::shell

#include "platform/shell/tray.h"

#include "platform/shell/internal.h"

// GtkStatusIcon is deprecated in GTK 3 but is the XEmbed tray that tray hosts on X11 show with a
// tooltip and left-click activation; the replacements lack both.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quorl::shell {
namespace {

struct ItemData {
    Tray* tray;
    Application* app;
    std::string id;
    std::function<void(Application&, const std::string&)>* on_menu;
};

TrayIconEvent::Button button_of(guint b) {
    if (b == 3) return TrayIconEvent::Button::right;
    if (b == 2) return TrayIconEvent::Button::middle;
    return TrayIconEvent::Button::left;
}

}  // namespace

Result<std::unique_ptr<Tray>> Tray::create(Application& app, TraySpec spec) {
    std::unique_ptr<Tray> t(new Tray(app, std::move(spec)));
    t->menu_ = gtk_menu_new();
    g_object_ref_sink(t->menu_);
    for (const auto& [id, text] : t->spec_.menu) {
        GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
        if (!item) return fail("cannot create the menu item " + id);
        auto* data = new ItemData{t.get(), &app, id, &t->spec_.on_menu};
        g_signal_connect_data(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
                                  auto* item_data = static_cast<ItemData*>(d);
                                  if (*item_data->on_menu) (*item_data->on_menu)(*item_data->app, item_data->id);
                              }),
                              data, [](gpointer d, GClosure*) { delete static_cast<ItemData*>(d); }, GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(t->menu_), item);
    }
    gtk_widget_show_all(t->menu_);

    t->icon_ = gtk_status_icon_new();
    if (!t->icon_) return fail("cannot create the tray icon " + t->spec_.id);
    if (t->spec_.icon_png) {
        if (GdkPixbuf* pb = pixbuf_from_png(*t->spec_.icon_png)) {
            gtk_status_icon_set_from_pixbuf(t->icon_, pb);
            g_object_unref(pb);
        }
    }
    gtk_status_icon_set_name(t->icon_, t->spec_.id.c_str());
    gtk_status_icon_set_title(t->icon_, app.context().name.c_str());
    gtk_status_icon_set_tooltip_text(t->icon_, t->spec_.tooltip.c_str());
    g_signal_connect(t->icon_, "button-press-event", G_CALLBACK(on_button), t.get());
    g_signal_connect(t->icon_, "button-release-event", G_CALLBACK(on_button), t.get());
    g_signal_connect(t->icon_, "popup-menu", G_CALLBACK(on_popup), t.get());
    gtk_status_icon_set_visible(t->icon_, TRUE);
    return t;
}

Tray::~Tray() {
    if (icon_) {
        g_signal_handlers_disconnect_by_data(icon_, this);
        gtk_status_icon_set_visible(icon_, FALSE);
        g_object_unref(icon_);
    }
    if (menu_) {
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }
}

void Tray::set_tooltip(const std::string& text) { gtk_status_icon_set_tooltip_text(icon_, text.c_str()); }

gboolean Tray::on_button(GtkStatusIcon*, GdkEventButton* ev, gpointer self) {
    auto* t = static_cast<Tray*>(self);
    TrayIconEvent e;
    e.id = t->spec_.id;
    e.button = button_of(ev->button);
    switch (ev->type) {
    case GDK_BUTTON_PRESS: e.kind = TrayIconEvent::Kind::click; e.state = TrayIconEvent::State::down; break;
    case GDK_BUTTON_RELEASE: e.kind = TrayIconEvent::Kind::click; e.state = TrayIconEvent::State::up; break;
    case GDK_2BUTTON_PRESS: e.kind = TrayIconEvent::Kind::double_click; e.state = TrayIconEvent::State::down; break;
    default: return FALSE;
    }
    if (t->spec_.menu_on_left_click && e.button == TrayIconEvent::Button::left && ev->type == GDK_BUTTON_PRESS)
        on_popup(t->icon_, ev->button, ev->time, t);
    if (t->spec_.on_icon) t->spec_.on_icon(t->app_, e);
    return FALSE;
}

void Tray::on_popup(GtkStatusIcon* icon, guint button, guint time, gpointer self) {
    auto* t = static_cast<Tray*>(self);
    if (t->spec_.menu.empty()) return;
    gtk_menu_popup(GTK_MENU(t->menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
}

}  // namespace quorl::shell

G_GNUC_END_IGNORE_DEPRECATIONS

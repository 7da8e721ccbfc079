#include "platform/shell/save_dialog.h"

#include <memory>

#include "platform/shell/gobject_ptr.h"

namespace quorl::shell {
namespace {

constexpr const char* kTitle = "Сохранить файл";
constexpr const char* kSave = "_Сохранить";
constexpr const char* kCancel = "_Отмена";

struct Pending {
    GObjectPtr<GtkFileChooserNative> dialog;
    std::function<void(std::optional<SaveChoice>)> done;
};

const char* start_folder() {
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
    return g_get_home_dir();
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    std::optional<SaveChoice> choice;
    if (response == GTK_RESPONSE_ACCEPT) {
        GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (path) {
            // The chooser has asked already when the file exists: accepting it is the user's yes.
            choice = SaveChoice{path.get(), g_file_test(path.get(), G_FILE_TEST_EXISTS) != FALSE};
        }
    }
    g_signal_handlers_disconnect_by_data(dialog, data);
    gtk_native_dialog_destroy(dialog);
    pending->done(std::move(choice));
}

}  // namespace

void ask_where_to_save(GtkWindow* parent, const std::string& proposed_name,
                       std::function<void(std::optional<SaveChoice>)> done) {
    auto pending = std::make_unique<Pending>();
    pending->dialog = GObjectPtr<GtkFileChooserNative>::adopt(
        gtk_file_chooser_native_new(kTitle, parent, GTK_FILE_CHOOSER_ACTION_SAVE, kSave, kCancel));
    pending->done = std::move(done);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->dialog.get());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, start_folder());
    gtk_file_chooser_set_current_name(chooser, proposed_name.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(pending->dialog.get()), TRUE);
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(pending->dialog.get());
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending.release());
    gtk_native_dialog_show(dialog);
}

}  // namespace quorl::shell

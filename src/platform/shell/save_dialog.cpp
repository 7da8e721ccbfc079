#include "platform/shell/save_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace quorl::shell {
namespace {

const QString kTitle = QString::fromUtf8("Сохранить файл");

QString start_folder() {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir()) return downloads;
    return QDir::homePath();
}

}  // namespace

std::optional<SaveChoice> ask_where_to_save(QWidget* parent, const std::string& proposed_name) {
    // Qt's own dialog (not a desktop portal), which asks before it replaces a file.
    QFileDialog dialog(parent, kTitle, QDir(start_folder()).filePath(QString::fromStdString(proposed_name)));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setLabelText(QFileDialog::Accept, QString::fromUtf8("Сохранить"));
    dialog.setLabelText(QFileDialog::Reject, QString::fromUtf8("Отмена"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // The dialog has asked already when the file exists: accepting it is the user's yes.
    const QString path = dialog.selectedFiles().first();
    return SaveChoice{path.toStdString(), QFileInfo::exists(path)};
}

}  // namespace quorl::shell

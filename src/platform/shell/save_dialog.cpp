#include "platform/shell/save_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace quorl::shell {
namespace {

const QString kTitle = QString::fromUtf8("Сохранить файл");

QString start_folder() {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir()) return downloads;
    return QDir::homePath();
}

// The file dialog that asks before it replaces a file, in the program's words, with replacing as
// the answer to Return; no brings the user back to the dialog.
class SaveDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && QFileInfo::exists(files.first())) {
            QMessageBox question(QMessageBox::Warning, kTitle,
                                 QString::fromUtf8("Файл «%1» уже существует. Заменить его?")
                                     .arg(QFileInfo(files.first()).fileName()),
                                 QMessageBox::NoButton, this);
            QPushButton* replace = question.addButton(QString::fromUtf8("Заменить"), QMessageBox::AcceptRole);
            question.addButton(QString::fromUtf8("Отмена"), QMessageBox::RejectRole);
            question.setDefaultButton(replace);
            question.exec();
            if (question.clickedButton() != replace) return;
        }
        QFileDialog::accept();
    }
};

}  // namespace

void ask_where_to_save(QWidget* parent, const std::string& proposed_name,
                       std::function<void(std::optional<SaveChoice>)> done) {
    // Qt's own dialog (not a desktop portal), which asks before it replaces a file.
    auto* dialog = new SaveDialog(parent, kTitle, QDir(start_folder()).filePath(QString::fromStdString(proposed_name)));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);  // SaveDialog asks itself
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setLabelText(QFileDialog::Accept, QString::fromUtf8("Сохранить"));
    dialog->setLabelText(QFileDialog::Reject, QString::fromUtf8("Отмена"));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        std::optional<SaveChoice> choice;
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty()) {
            // The dialog has asked already when the file exists: accepting it is the user's yes.
            choice = SaveChoice{files.first().toStdString(), QFileInfo::exists(files.first())};
        }
        done(std::move(choice));
    });
    dialog->open();
}

}  // namespace quorl::shell

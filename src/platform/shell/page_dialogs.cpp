/*
 * Builds the modal dialogs that stand in for a page's alert, confirm and prompt. Alert and confirm
 * share one message box that shows the page's text as plain text, and prompt builds its own dialog
 * with a label, an input field and the same two button labels. Each call blocks in exec until the
 * user closes the dialog, and its result is read after that.
 */
#include "platform/shell/page_dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorl::shell {
namespace {

// Button labels used by every dialog here instead of the standard buttons.
const QString kOk = QString::fromUtf8("ОК");
const QString kCancel = QString::fromUtf8("Отмена");

// A message box with the page's text as it was written (never read as markup).
bool run_message(QWidget* parent, const QString& title, const QString& text, bool with_cancel) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(kOk, QMessageBox::AcceptRole);
    // Escape clicks the escape button: Cancel when there is one, otherwise OK, so dismissing an
    // alert counts as OK.
    if (with_cancel) box.setEscapeButton(box.addButton(kCancel, QMessageBox::RejectRole));
    else box.setEscapeButton(ok);
    box.setDefaultButton(ok);
    box.exec();
    // For a confirm, Escape or closing the box gives Cancel, hence false.
    return box.clickedButton() == ok;
}

}  // namespace

void show_page_alert(QWidget* parent, const QString& title, const QString& text) {
    run_message(parent, title, text, false);
}

bool ask_page_confirm(QWidget* parent, const QString& title, const QString& text) {
    return run_message(parent, title, text, true);
}

std::optional<QString> ask_page_prompt(QWidget* parent, const QString& title, const QString& text,
                                       const QString& default_value) {
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    // The widgets are children of the stack-held dialog and are destroyed with it on return; the
    // field's text is copied out before that.
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(text, &dialog);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    auto* field = new QLineEdit(default_value, &dialog);
    auto* buttons = new QDialogButtonBox(&dialog);
    // OK is the default, so Enter in the field accepts.
    buttons->addButton(kOk, QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(kCancel, QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(field);
    layout->addWidget(buttons);
    // Every way out except OK, including Escape, gives none.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return field->text();
}

}  // namespace quorl::shell

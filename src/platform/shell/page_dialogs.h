// The program's page dialogs (alert, confirm, prompt) for the documents that may open them
// (dialog_policy.h): modal to the window, with the page's text shown as plain text.
#pragma once

#include <optional>

#include <QString>

class QWidget;

namespace quorl::shell {

void show_page_alert(QWidget* parent, const QString& title, const QString& text);
// True when the user said yes.
bool ask_page_confirm(QWidget* parent, const QString& title, const QString& text);
// The text the user entered; none when the user cancelled.
std::optional<QString> ask_page_prompt(QWidget* parent, const QString& title, const QString& text,
                                       const QString& default_value);

}  // namespace quorl::shell

// The save dialog of downloads: Qt's file dialog, proposing a file name in the user's download
// folder (the home folder when there is none). It never replaces an existing file unless the user
// confirms that in the dialog's own question.
#pragma once

#include <optional>
#include <string>

class QWidget;

namespace quorl::shell {

struct SaveChoice {
    std::string path;
    bool replaces = false;  // the file exists and the user agreed to replace it
};

// Shows the dialog over `parent` and waits for the user's choice; none when the user cancelled.
std::optional<SaveChoice> ask_where_to_save(QWidget* parent, const std::string& proposed_name);

}  // namespace quorl::shell

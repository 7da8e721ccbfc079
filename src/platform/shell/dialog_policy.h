// Who may open the modal dialogs that a page's script asks for (alert, confirm, prompt). Qt's own
// dialogs show the window's address in their title, whichever document asked: a frame of another
// site inside the service's page would ask in the service's name, and could ask without end. Only
// the window's own documents get them, titled with the program's name.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/service_origins.h"

namespace quorl::shell {

// Whether a document of `origin` (the asking document's origin as the engine reports it, written
// "https://host:port/") may open a dialog: the start page and the service's pages may; every other
// origin, and a document without one (a sandboxed frame, data:), may not.
bool may_open_dialogs(std::string_view origin, const ServiceOrigins& is_service);

// The title of the program's page dialogs: "<name> — сообщение страницы".
std::string page_dialog_title(std::string_view app_name);

}  // namespace quorl::shell

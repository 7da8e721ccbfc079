// Wiring of the subsystems' command bodies into the command table.
//
// Each subsystem that answers program commands has one file src/app/wire_<name>.cpp defining
//   void quorl::app::wire_<name>(CommandTable& table);
// The build finds these files by their names and calls every one of them from wire_all(), so a
// subsystem joins the dispatcher by adding its file (and linking its library into quorl_app from
// its own CMakeLists.txt: target_link_libraries(quorl_app PUBLIC quorl_<name>)).
#pragma once

#include "app/command.h"

namespace quorl::app {

void wire_all(CommandTable& table);

}  // namespace quorl::app

/*
 * Declares, then calls in list order, one wire_<name> function for each entry in wire_list.inc.
 */
#include "app/wiring.h"

namespace quorl::app {

#define QUORL_WIRE(name) void wire_##name(CommandTable& table);
#include "wire_list.inc"
#undef QUORL_WIRE

void wire_all(CommandTable& table) {
#define QUORL_WIRE(name) wire_##name(table);
#include "wire_list.inc"
#undef QUORL_WIRE
    (void)table;
}

}  // namespace quorl::app

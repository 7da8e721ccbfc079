// The page's hotkey commands: both replace the whole binding list.
#include <vector>

#include "app/wiring.h"
#include "hotkeys/hotkey_dispatch.h"

namespace quorl::app {

void wire_hotkeys(CommandTable& table) {
    table.set_here("hotkeys_set", [](CommandCall& call) -> Answer {
        auto binds = call.arg<std::vector<hotkeys::BindIn>>("binds");
        if (!binds) return std::move(binds).take_error();
        hotkeys::set_bindings(*binds);
        return json(nullptr);
    });
    table.set_here("ptt_set_key", [](CommandCall& call) -> Answer {
        auto code = call.arg<std::string>("code");
        if (!code) return std::move(code).take_error();
        // An empty code clears every binding. Any other code replaces the whole list with the
        // single "ptt" binding, so this also drops the bindings set by hotkeys_set.
        if (code->empty()) hotkeys::set_bindings({});
        else hotkeys::set_bindings({hotkeys::BindIn{"ptt", *code}});
        return json(nullptr);
    });
}

}  // namespace quorl::app

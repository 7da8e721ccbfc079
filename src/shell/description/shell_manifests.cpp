/*
 * Builds the shell's manifests as data. group() turns command names into an allow-/deny- pair per
 * command and puts the allow- ids of `defaults` into the default set. shell_manifests lists the
 * "core" manifest, whose default only points at nine group defaults, then each group, then the two
 * facilities that have no defaults. resolve_permissions finds manifests by key, so these keys must
 * match the references used by grants and by "core".
 */
#include "shell/description/shell_manifests.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace quorl {
namespace {

using Names = std::initializer_list<std::string_view>;

// This is the reverse of the program's naming: the command "toggle_maximize" gives the suffix
// "toggle-maximize".
std::string permission_suffix(std::string_view command) {
    std::string out(command);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

// A command group: allow-/deny- for each command; the default set allows `defaults`.
Manifest group(std::string key, Names defaults, Names others = {}) {
    Manifest m;
    m.key = std::move(key);
    // The lambda appends to m by reference, placing each deny permission right after its allow
    // one, so n commands give 2n permissions.
    auto add = [&](std::string_view command) {
        std::string suffix = permission_suffix(command);
        m.permissions.push_back({"allow-" + suffix, {std::string(command)}, {}});
        m.permissions.push_back({"deny-" + suffix, {}, {std::string(command)}});
    };
    // Only `defaults` enter the default set, as bare ids, which the resolver reads against this
    // manifest's own key.
    for (auto c : defaults) {
        add(c);
        m.default_set.push_back("allow-" + permission_suffix(c));
    }
    for (auto c : others) add(c);
    return m;
}

}  // namespace

std::vector<Manifest> shell_manifests() {
    std::vector<Manifest> out;

    // "core" has no permissions of its own, so "core:allow-x" fails. Its default entries are fully
    // qualified because a bare id here would be looked up in "core".
    Manifest core;
    core.key = "core";
    core.default_set = {"core:path:default",  "core:event:default",     "core:window:default",
                        "core:webview:default", "core:app:default",     "core:image:default",
                        "core:resources:default", "core:menu:default",  "core:tray:default"};
    out.push_back(std::move(core));

    out.push_back(group("core:app", {"version", "name", "identifier", "bundle_type", "shell_version",
                                     "supports_multiple_windows", "register_listener", "remove_listener"}));
    out.push_back(group("core:event", {"emit", "emit_to", "listen", "unlisten"}));
    out.push_back(group("core:image", {"new", "from_bytes", "from_path", "rgba", "size"}));
    out.push_back(group("core:menu", {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get",
                                      "popup", "create_default", "set_as_app_menu", "set_as_window_menu", "text",
                                      "set_text", "is_enabled", "set_enabled", "set_accelerator", "is_checked",
                                      "set_checked", "set_icon"}));
    out.push_back(group("core:path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname",
                                      "basename", "is_absolute"}));
    // The single command qualifies as "core:resources|close", which stays apart from the window
    // group's "core:window|close".
    out.push_back(group("core:resources", {"close"}));
    out.push_back(group("core:tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip",
                                      "set_title", "set_visible", "set_temp_dir_path", "set_icon_as_template",
                                      "set_show_menu_on_left_click"}));
    out.push_back(group("core:webview",
                        {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}));
    // The window group's default holds the queries and the title-bar double-click toggle; the
    // commands that change the window are granted one by one.
    out.push_back(group("core:window",
                        {"get_all_windows", "title", "theme", "inner_size", "outer_size", "inner_position",
                         "outer_position", "current_monitor", "primary_monitor", "available_monitors",
                         "monitor_from_point", "scale_factor", "cursor_position", "activity_name",
                         "scene_identifier", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
                         "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
                         "is_visible", "is_enabled", "is_always_on_top", "internal_toggle_maximize"},
                        {"minimize", "toggle_maximize", "close", "start_dragging"}));

    // The two facilities have no default set: no grant of this program reaches their commands.
    Manifest autostart = group("autostart", {}, {"enable", "disable", "is_enabled"});
    out.push_back(std::move(autostart));
    // An empty default set makes "autostart:default" or "notification:default" an error rather
    // than an empty grant. These commands are reachable only through their own allow- ids.
    Manifest notification = group("notification", {}, {"is_permission_granted", "request_permission", "notify"});
    out.push_back(std::move(notification));
    return out;
}

}  // namespace quorl

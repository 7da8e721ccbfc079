/*
 * Runs the start-up steps in a fixed order. The start mode and theme pick the window's look, and
 * the endpoints feed both the page capability and the pinned authorities. The pins feed both the
 * browser arguments and the window's TLS check. The window must exist before its native handle is
 * read and foreground tracking starts. A failure reported by the shell is returned as the Status,
 * while a missing icon or data folder, or an unparsable capability, stops the process instead; the
 * tray, update task, games and hotkeys start last.
 */
#include "app/setup.h"

#include <algorithm>

#include "app/app_state.h"
#include "app/fatal.h"
#include "app/startup_texts.h"
#include "app/window_events.h"
#include "core/text.h"
#include "connect/endpoint/endpoint.h"
#include "games/games_commands.h"
#include "hotkeys/start_hotkeys.h"
#include "connect/pin/pins.h"
#include "connect/tls_config/tls_client_config.h"
#include "platform/shell/foreground.h"
#include "shell/settings/settings.h"
#include "connect/update/update_task.h"

namespace quorl::app {

// Exact match over all arguments, so for example "-minimized" or "--Minimized" does not count.
bool started_minimized(const std::vector<std::string>& command_line) {
    return std::find(command_line.begin(), command_line.end(), "--minimized") != command_line.end();
}

std::string theme_script(bool light) {
    return light ? "document.documentElement.dataset.theme='light';"
                 : "document.documentElement.dataset.theme='dark';";
}

// Example: profile "work" gives local_data/profiles/work, and no profile gives
// local_data/EBWebView.
std::filesystem::path webview_data_dir(const std::filesystem::path& local_data,
                                       const std::optional<std::string>& profile) {
    if (profile) return local_data / "profiles" / *profile;
    return local_data / "EBWebView";
}

shell::WindowSpec main_window_spec(bool light, bool visible, std::filesystem::path data_dir, std::string args) {
    // A frameless window of 1280 by 820 that cannot shrink below 940 by 600. Its background and
    // init script follow the same theme flag, so the first paint matches the page.
    shell::WindowSpec spec;
    spec.label = shell::kMainLabel;
    spec.page = "index.html";
    spec.title = "Quorl";
    spec.width = 1280.0;
    spec.height = 820.0;
    spec.min_width = 940.0;
    spec.min_height = 600.0;
    spec.visible = visible;
    spec.decorated = false;
    spec.background = light ? kLightBackground : kDarkBackground;
    spec.init_script = theme_script(light);
    spec.data_dir = std::move(data_dir);
    spec.browser_args = std::move(args);
    return spec;
}

Status setup_app(shell::Application& app, const std::vector<std::string>& command_line) {
    // 1. Start mode.
    bool visible = !started_minimized(command_line);

    // 2. Theme.
    bool light = load_settings().light;

    // 3. The service's pages: every command of the program but `connect`. An endpoint whose URL
    // cannot be a page pattern grants nothing; when none can, there is no grant at all.
    const std::vector<endpoint::Endpoint> endpoints = endpoint::endpoint_list();
    std::vector<std::string> urls;
    for (const auto& e : endpoints) urls.push_back(e.url);
    // nullopt when no endpoint URL yields a valid pattern, and then no capability is added at all.
    if (auto text = server_capability_text(urls)) {
        auto capability = shell::parse_capability(*text);
        // The capability text is built by this program, so a parse failure stops the process
        // instead of being returned.
        if (!capability) fatal_stop(capability.error());
        if (Status s = app.add_capability(*capability); !s) return s;
    }

    // 4. Browser arguments.
    std::optional<std::uint16_t> cdp;
    // A value that is not a port leaves cdp empty, so no debugging port is opened.
    if (auto v = env_text("QUORL_DESKTOP_CDP")) cdp = parse_port(*v);
    bool test_media = env_text("QUORL_DESKTOP_TEST_MEDIA").has_value();
    std::string args = browser_args(pin::load_pins(), cdp, test_media);

    // 5. Main window.
    auto local_data = app.local_data_dir();
    if (!local_data) fatal_stop("local data dir");
    auto spec = main_window_spec(light, visible, webview_data_dir(*local_data, profile_name()), std::move(args));
    // A pinned endpoint's pages reach it only over a connection whose server key is pinned,
    // whatever the machine's trust store says: the window's relay checks them with the pins.
    spec.pinned_authorities = pinned_authorities(endpoints);
    if (!spec.pinned_authorities.empty()) {
        auto config = tls_config::tls_client_config(pin::load_pins());
        // Built from the same pins as the browser arguments; a failure is returned before the
        // window is made.
        if (!config) return std::move(config).take_error();
        spec.pinned_tls = std::move(*config);
    }
    if (Status s = app.build_window(spec); !s) return s;

    // 6. Native handle and foreground tracking.
    if (auto handle = app.window_handle(shell::kMainLabel); handle && *handle != 0) {
        main_window_handle_cell() = *handle;
        fill_app_handle_cell(app);
        app.watch_foreground([] { on_foreground_change(shell::foreground_window()); });
        // Called once right away, so the state matches the current foreground before the first
        // change arrives.
        on_foreground_change(shell::foreground_window());
    }

    // 7. Tray.
    if (!app.context().default_icon) fatal_stop("icon");
    shell::TraySpec tray;
    tray.id = kTrayId;
    tray.icon_png = app.context().default_icon;
    tray.tooltip = "Quorl";
    tray.menu = {{kTrayOpen, "Открыть Quorl"}, {kTrayQuit, "Выйти"}};
    // A left click does not open the menu; icon clicks go to on_tray_icon_event instead.
    tray.menu_on_left_click = false;
    tray.on_menu = [](shell::Application& a, const std::string& item) { on_tray_menu_event(a, item); };
    tray.on_icon = [](shell::Application& a, const shell::TrayIconEvent& e) { on_tray_icon_event(a, e); };
    if (Status s = app.build_tray(std::move(tray)); !s) return s;

    // 8. Update task.
    update::start_update_task(app);

    // 9. Games.
    Settings settings = load_settings();
    // An unreadable local data folder passes an empty path instead of failing here.
    games::start_games(app, settings.games, app.local_data_dir().value_or(std::filesystem::path()));

    // 10. Hotkeys.
    hotkeys::start_hotkeys(app, [] { return main_window_is(shell::foreground_window()); });

    // 11.
    return {};
}

}  // namespace quorl::app

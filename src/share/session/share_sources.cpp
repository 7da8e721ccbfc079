#include "share/session/share_sources.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "core/text.h"
#include "platform/proc/process_source.h"
#include "share/session/source_id.h"
#include "share/session/thumbnail_pool.h"

namespace quorl::share {
namespace {

// Windows smaller than this (with their decorations) are not worth sharing.
constexpr std::uint32_t kMinWidth = 120;
constexpr std::uint32_t kMinHeight = 80;
constexpr std::size_t kMaxThumbnailThreads = 4;

bool collectable(const std::optional<desktop::WindowState>& s) {
    return s && s->visible && !s->child && !s->tool;
}

std::string monitor_title(std::size_t position, bool primary) {
    return "Экран " + std::to_string(position) + (primary ? " (основной)" : "");
}

template <class Emit>
void monitor_entries(desktop::Desktop& d, Emit&& emit) {
    const auto monitors = d.monitors();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        ShareSource e;
        e.id = monitor_source_id(m.id);
        e.kind = "screen";
        e.title = monitor_title(i + 1, m.primary);
        e.app = std::to_string(m.mode.width) + "×" + std::to_string(m.mode.height);
        e.width = m.mode.width;
        e.height = m.mode.height;
        e.target = m.id;
        emit(std::move(e));
    }
}

// The listing's entry for one window, or nothing when the window is not offered: not shown, a
// child or tool window, untitled, the program's own, or too small. The window's state is read
// once: it says whether the window is shown, a child or a tool window, and gives its owner and
// frame, all as of that one moment.
std::optional<ShareSource> window_entry(desktop::Desktop& d, const OwnProgram& own, desktop::Handle w) {
    auto state = d.window_state(w);
    if (!collectable(state)) return std::nullopt;
    std::string title = d.window_title(w);
    if (!is_valid_utf8(title) || trim_unicode_space(title).empty()) return std::nullopt;
    if ((state->pid != 0 && state->pid == own.pid) || (own.main_window != 0 && w == own.main_window))
        return std::nullopt;
    std::string app;
    if (auto image = d.image_name(state->pid)) {
        bool ours = false;
        for (const auto& name : own.image_names) ours = ours || ascii_iequals(*image, name);
        if (ours) return std::nullopt;
        app = *image;
        constexpr std::string_view exe = ".exe";
        if (app.ends_with(exe)) app.resize(app.size() - exe.size());
    }
    if (state->frame.width < kMinWidth || state->frame.height < kMinHeight) return std::nullopt;
    ShareSource e;
    e.id = window_source_id(w);
    e.kind = "window";
    e.title = std::move(title);
    e.app = std::move(app);
    e.width = state->frame.width;
    e.height = state->frame.height;
    e.target = w;
    e.minimised = state->minimised;
    e.client = state->client;
    return e;
}

template <class Emit>
void window_entries(desktop::Desktop& d, const OwnProgram& own, Emit&& emit) {
    for (desktop::Handle w : d.windows())
        if (auto e = window_entry(d, own, w)) emit(std::move(*e));
}

// How many threads (each with its own connection) make the thumbnails: enough to keep the cores
// and the display server busy while some wait for a window to repaint, never one per source.
std::size_t thumbnail_threads() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, kMaxThumbnailThreads);
}

}  // namespace

OwnProgram own_program(desktop::Handle main_window) {
    OwnProgram own;
    own.pid = static_cast<std::uint32_t>(getpid());
    own.main_window = main_window;
    if (auto self = proc::image_file_name(own.pid)) own.image_names.push_back(*self);
    own.image_names.emplace_back("QtWebEngineProcess");
    return own;
}

Result<std::vector<ShareSource>> list_share_sources(const desktop::DesktopOpener& open, const OwnProgram& own) {
    // The thumbnails are made while the listing goes on: each source goes to the pool as soon as
    // it is known, and the pool's threads open their connections meanwhile.
    ThumbnailPool pool(open, thumbnail_threads());
    auto desktop = open();
    if (!desktop) return std::move(desktop).take_error();
    auto add = [&pool](ShareSource e) { pool.add(std::move(e)); };
    monitor_entries(**desktop, add);
    window_entries(**desktop, own, add);
    desktop->reset();

    std::vector<ShareSource> out;
    if (!pool.finish(out)) return fail("a thumbnail thread cannot be started");
    return out;
}

bool source_offered(desktop::Desktop& d, const OwnProgram& own, std::string_view id) {
    const auto parsed = parse_source_id(id);
    if (!parsed) return false;
    if (parsed->kind == "m") {
        const auto monitors = d.monitors();
        return std::any_of(monitors.begin(), monitors.end(), [&](const desktop::Monitor& m) { return m.id == parsed->handle; });
    }
    if (parsed->kind != "w") return false;
    // Only the window manager's own top-level windows: a window it does not list (withdrawn, an
    // inner window, an override-redirect popup) is never offered, whatever its state says.
    const auto windows = d.windows();
    if (std::find(windows.begin(), windows.end(), parsed->handle) == windows.end()) return false;
    return window_entry(d, own, parsed->handle).has_value();
}

nlohmann::ordered_json share_sources_json(const std::vector<ShareSource>& sources) { return encode(sources); }

}  // namespace quorl::share

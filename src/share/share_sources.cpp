#include "share/share_sources.h"

#include <unistd.h>

#include <memory>
#include <thread>

#include "core/text.h"
#include "platform/proc/process_source.h"
#include "share/source_id.h"
#include "share/thumbnail.h"

namespace quorl::share {
namespace {

// Windows smaller than this (with their decorations) are not worth sharing.
constexpr std::uint32_t kMinWidth = 120;
constexpr std::uint32_t kMinHeight = 80;

bool collectable(const std::optional<desktop::WindowState>& s) {
    return s && s->visible && !s->child && !s->tool;
}

std::string monitor_title(std::size_t position, bool primary) {
    return "Экран " + std::to_string(position) + (primary ? " (основной)" : "");
}

std::vector<ShareSource> monitor_entries(desktop::Desktop& d) {
    std::vector<ShareSource> out;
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
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<ShareSource> window_entries(desktop::Desktop& d, const OwnProgram& own) {
    // First pass: the windows that look shareable at all (the client area must be readable,
    // which a state that comes back at all guarantees).
    std::vector<desktop::Handle> collected;
    for (desktop::Handle w : d.windows())
        if (collectable(d.window_state(w))) collected.push_back(w);

    std::vector<ShareSource> out;
    for (desktop::Handle w : collected) {
        std::string title = d.window_title(w);
        if (!is_valid_utf8(title) || trim_unicode_space(title).empty()) continue;
        // Looked at again: the window may have changed since the first pass.
        auto state = d.window_state(w);
        if (!collectable(state)) continue;
        if ((state->pid != 0 && state->pid == own.pid) || (own.main_window != 0 && w == own.main_window)) continue;
        std::string app;
        if (auto image = d.image_name(state->pid)) {
            bool ours = false;
            for (const auto& name : own.image_names) ours = ours || ascii_iequals(*image, name);
            if (ours) continue;
            app = *image;
            constexpr std::string_view exe = ".exe";
            if (app.size() >= exe.size() && app.compare(app.size() - exe.size(), exe.size(), exe) == 0)
                app.resize(app.size() - exe.size());
        }
        if (state->frame.width < kMinWidth || state->frame.height < kMinHeight) continue;
        ShareSource e;
        e.id = window_source_id(w);
        e.kind = "window";
        e.title = std::move(title);
        e.app = std::move(app);
        e.width = state->frame.width;
        e.height = state->frame.height;
        e.target = w;
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

OwnProgram own_program(desktop::Handle main_window) {
    OwnProgram own;
    own.pid = static_cast<std::uint32_t>(getpid());
    own.main_window = main_window;
    if (auto self = proc::image_file_name(own.pid)) own.image_names.push_back(*self);
    for (const char* helper : {"WebKitWebProcess", "WebKitNetworkProcess", "WebKitGPUProcess"})
        own.image_names.emplace_back(helper);
    return own;
}

Result<std::vector<ShareSource>> list_share_sources(const desktop::DesktopOpener& open, const OwnProgram& own) {
    std::vector<ShareSource> entries;
    {
        auto desktop = open();
        if (!desktop) return std::move(desktop).take_error();
        entries = monitor_entries(**desktop);
        auto windows = window_entries(**desktop, own);
        std::move(windows.begin(), windows.end(), std::back_inserter(entries));
    }

    // One thread per source, each on its own entry with its own connection. A thread that fails
    // (an exception out of the capture) leaves its entry out; one that cannot start fails the
    // whole listing, after the threads already started have finished.
    auto finished = std::make_unique<bool[]>(entries.size());
    std::vector<std::thread> threads;
    threads.reserve(entries.size());
    bool started_all = true;
    try {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            threads.emplace_back([&entries, &finished, &open, i] {
                try {
                    if (auto desktop = open()) grab_thumbnail(entries[i], **desktop);
                    finished[i] = true;
                } catch (...) {
                }
            });
        }
    } catch (const std::system_error&) {
        started_all = false;
    }
    for (auto& t : threads) t.join();
    if (!started_all) return fail("a thumbnail thread cannot be started");

    std::vector<ShareSource> out;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (finished[i]) out.push_back(std::move(entries[i]));
    return out;
}

nlohmann::ordered_json share_sources_json(const std::vector<ShareSource>& sources) { return encode(sources); }

}  // namespace quorl::share

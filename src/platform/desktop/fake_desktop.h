// A scripted desktop for unit tests of the code above the desktop facility. Every connection that
// the opener hands out looks at the same scripted state.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/desktop/desktop.h"

namespace quorl::desktop {

struct FakeWindow {
    Handle handle = 0;
    WindowState state;
    // From the window's second state query on (the state changed after it was first looked at).
    std::optional<std::optional<WindowState>> later;
    std::string title;
    // The window's pixels come out in this colour (B, G, R); nothing makes the capture fail.
    std::optional<std::uint32_t> colour = 0x336699;
    bool capture_throws = false;
};

struct FakeDesktopState {
    std::mutex mu;
    std::vector<Monitor> monitors;
    std::map<Handle, std::uint32_t> monitor_colours;  // nothing listed: capture fails
    std::vector<FakeWindow> windows;                   // top first
    std::map<std::uint32_t, std::string> images;       // pid -> image file name
    std::map<Handle, int> state_queries;
    bool open_fails = false;
    std::atomic<int> opened{0};
    std::vector<std::pair<Handle, Size>> window_captures;  // what capture_window was asked
};

class FakeDesktop final : public Desktop {
public:
    explicit FakeDesktop(std::shared_ptr<FakeDesktopState> s) : s_(std::move(s)) {}

    std::vector<Monitor> monitors() override {
        std::lock_guard l(s_->mu);
        return s_->monitors;
    }
    std::vector<Handle> windows() override {
        std::lock_guard l(s_->mu);
        std::vector<Handle> out;
        for (const auto& w : s_->windows) out.push_back(w.handle);
        return out;
    }
    std::optional<WindowState> window_state(Handle h) override {
        std::lock_guard l(s_->mu);
        const FakeWindow* w = find(h);
        if (!w) return std::nullopt;
        if (++s_->state_queries[h] > 1 && w->later) return *w->later;
        return w->state;
    }
    std::string window_title(Handle h) override {
        std::lock_guard l(s_->mu);
        const FakeWindow* w = find(h);
        return w ? w->title : std::string();
    }
    bool is_minimised(Handle h) override {
        std::lock_guard l(s_->mu);
        const FakeWindow* w = find(h);
        return w && w->state.minimised;
    }
    std::optional<Size> client_size(Handle h) override {
        std::lock_guard l(s_->mu);
        const FakeWindow* w = find(h);
        if (!w) return std::nullopt;
        return w->state.client;
    }
    std::optional<std::string> image_name(std::uint32_t pid) override {
        std::lock_guard l(s_->mu);
        auto it = s_->images.find(pid);
        if (it == s_->images.end()) return std::nullopt;
        return it->second;
    }
    Result<ImageView> capture_monitor(Handle id) override {
        std::lock_guard l(s_->mu);
        for (const auto& m : s_->monitors) {
            auto c = s_->monitor_colours.find(id);
            if (m.id == id && c != s_->monitor_colours.end()) {
                last_ = solid({m.area.width, m.area.height}, c->second);
                return view_of(last_);
            }
        }
        return fail("no such monitor");
    }
    Result<ImageView> capture_window(Handle h, Size size) override {
        std::lock_guard l(s_->mu);
        s_->window_captures.emplace_back(h, size);
        const FakeWindow* w = find(h);
        if (w && w->capture_throws) throw std::runtime_error("capture broke");
        if (!w || !w->colour) return fail("no such window");
        last_ = solid(size, *w->colour);
        return view_of(last_);
    }

    static Image solid(Size size, std::uint32_t bgr) {
        Image im{size.width, size.height, {}};
        im.bgra.resize(static_cast<std::size_t>(size.width) * size.height * 4);
        for (std::size_t i = 0; i < im.bgra.size(); i += 4) {
            im.bgra[i] = static_cast<std::uint8_t>(bgr >> 16);
            im.bgra[i + 1] = static_cast<std::uint8_t>(bgr >> 8);
            im.bgra[i + 2] = static_cast<std::uint8_t>(bgr);
            im.bgra[i + 3] = 255;
        }
        return im;
    }

private:
    const FakeWindow* find(Handle h) const {
        for (const auto& w : s_->windows)
            if (w.handle == h) return &w;
        return nullptr;
    }
    std::shared_ptr<FakeDesktopState> s_;
    Image last_;  // the last capture's pixels, which its view shows
};

// An opener whose connections all look at `state`.
inline DesktopOpener fake_opener(std::shared_ptr<FakeDesktopState> state) {
    return [state]() -> Result<std::unique_ptr<Desktop>> {
        if (state->open_fails) return fail("X display cannot be opened");
        ++state->opened;
        return std::unique_ptr<Desktop>(new FakeDesktop(state));
    };
}

}  // namespace quorl::desktop

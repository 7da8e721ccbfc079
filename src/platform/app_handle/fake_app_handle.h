// A recording AppHandle for unit tests of the subsystems.
#pragma once

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/app_handle/app_handle.h"

namespace quorl {

// Each call is recorded under mu_ into the public fields below, which tests preset and read
// directly.
class FakeAppHandle : public AppHandle {
public:
    struct Event {
        std::string name;
        json payload;
    };

    void emit(std::string_view event, const json& payload) override {
        std::lock_guard lock(mu_);
        events.push_back({std::string(event), payload});
    }
    // Runs fn at once on the calling thread before returning, unlike the shell, which only queues
    // it, so tests see its effects synchronously.
    void run_on_main(std::function<void()> fn) override { fn(); }
    // shows counts every call, so a test can tell a repeated show from a single one.
    void show_main_window() override { std::lock_guard l(mu_); visible = true; ++shows; }
    void hide_main_window() override { std::lock_guard l(mu_); visible = false; }
    // Every URL is appended to navigations, and main_url then returns the last one.
    void navigate_main(const std::string& url) override { std::lock_guard l(mu_); navigations.push_back(url); url_ = url; }
    std::string main_url() override { std::lock_guard l(mu_); return url_; }
    // These two return the fields as the test set them, read without the lock.
    std::uint64_t main_window_handle() override { return window_handle; }
    std::uint64_t foreground_window() override { return foreground; }
    void request_attention() override { std::lock_guard l(mu_); ++attention; }
    void set_theme(bool l) override { std::lock_guard g(mu_); light = l; }
    void set_tray_tooltip(const std::string& text) override { std::lock_guard l(mu_); tooltip = text; }
    // Always succeeds once the title and body pair is recorded.
    Status notify(const std::string& title, const std::string& body) override {
        std::lock_guard l(mu_);
        notifications.emplace_back(title, body);
        return {};
    }
    Result<bool> autostart_enabled() override { std::lock_guard l(mu_); return autostart; }
    Status set_autostart(bool enabled) override { std::lock_guard l(mu_); autostart = enabled; return {}; }
    // Only records the code; the process keeps running.
    void exit(int code) override { std::lock_guard l(mu_); exit_code = code; }

    // Returns copies of the matching events in the order they were emitted, taken under the lock
    // so another thread may emit meanwhile.
    std::vector<Event> events_named(std::string_view name) {
        std::lock_guard lock(mu_);
        std::vector<Event> out;
        for (const auto& e : events)
            if (e.name == name) out.push_back(e);
        return out;
    }

    std::vector<Event> events;
    std::vector<std::string> navigations;
    std::vector<std::pair<std::string, std::string>> notifications;
    std::string tooltip;
    std::optional<int> exit_code;
    std::uint64_t window_handle = 0;
    std::uint64_t foreground = 0;
    // The window starts visible, as though the shell had already shown it.
    bool visible = true;
    bool light = false;
    bool autostart = false;
    int shows = 0;
    int attention = 0;

private:
    std::mutex mu_;
    std::string url_;
};

}  // namespace quorl

/*
 * Checks visible_titled_windows against a FakeDesktop whose shared FakeDesktopState lists windows
 * from the top of the stacking order down. The expected lists keep that order. They drop windows
 * without a title, without visibility or without a process, and keep minimised and tool windows. A
 * window whose state query fails is left out.
 */
#include "platform/desktop/window_list.h"

#include <gtest/gtest.h>

#include "platform/desktop/fake_desktop.h"

namespace quorl::desktop {
namespace {

FakeWindow win(Handle h, std::string title, std::uint32_t pid, bool visible = true) {
    FakeWindow w;
    w.handle = h;
    w.title = std::move(title);
    w.state.visible = visible;
    w.state.pid = pid;
    return w;
}

TEST(VisibleTitledWindows, KeepsVisibleTitledWindowsWithAProcessInStackingOrder) {
    auto state = std::make_shared<FakeDesktopState>();
    FakeWindow minimised = win(5, "Минимум", 50);
    minimised.state.minimised = true;
    FakeWindow tool = win(6, "Palette", 60);
    tool.state.tool = true;
    // Handle 2 has an empty title, 3 is hidden and 4 has pid 0, and none of them is expected
    // below; minimised 5 and tool 6 are.
    state->windows = {win(1, "Top", 10), win(2, "", 20), win(3, "Hidden", 30, false), win(4, "No pid", 0),
                      minimised, tool, win(7, "Bottom", 10)};
    FakeDesktop d(state);
    auto got = visible_titled_windows(d);
    std::vector<std::tuple<Handle, std::uint32_t, std::string>> seen;
    for (const auto& w : got) seen.emplace_back(w.window, w.pid, w.title);
    EXPECT_EQ(seen, (std::vector<std::tuple<Handle, std::uint32_t, std::string>>{
                        {1, 10, "Top"}, {5, 50, "Минимум"}, {6, 60, "Palette"}, {7, 10, "Bottom"}}));
}

TEST(VisibleTitledWindows, AWindowThatVanishesIsSkipped) {
    auto state = std::make_shared<FakeDesktopState>();
    FakeWindow gone = win(1, "Gone", 10);
    gone.later = std::optional<WindowState>();  // only its first query succeeds
    state->windows = {gone};
    // With the one allowed query counted as used, the function's own query gets the empty `later`
    // state.
    state->state_queries[1] = 1;                // ... which has already happened
    FakeDesktop d(state);
    EXPECT_TRUE(visible_titled_windows(d).empty());
}

}  // namespace
}  // namespace quorl::desktop

/*
 * Checks that emit_screen_ended sends screen_ended only once, whoever calls first.
 */
#include "share/session/screen_ended.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/app_handle/fake_app_handle.h"

namespace quorl::share {
namespace {

TEST(ScreenEnded, GoesOutOnceWhoeverCallsFirst) {
    FakeAppHandle app;
    std::atomic<bool> ended{false};
    std::vector<std::thread> callers;
    // Eight threads race on one flag; exactly one event may get out.
    for (int i = 0; i < 8; ++i) callers.emplace_back([&] { emit_screen_ended(app, ended); });
    for (auto& t : callers) t.join();
    const auto events = app.events_named("screen_ended");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].payload.is_null());
    EXPECT_TRUE(ended.load());
    // A call after the flag is set sends nothing more.
    emit_screen_ended(app, ended);
    EXPECT_EQ(app.events_named("screen_ended").size(), 1u);
}

}  // namespace
}  // namespace quorl::share

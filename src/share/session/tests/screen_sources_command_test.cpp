// screen_sources through the dispatcher when the listing cannot be made at all.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>

#include "app/dispatcher.h"
#include "platform/app_handle/fake_app_handle.h"

namespace quorl::app {
void wire_share(CommandTable& table);
}

namespace quorl::share {
namespace {

TEST(ScreenSourcesCommand, AnswersAnEmptyListWhenTheDesktopCannotBeOpened) {
    // A display that does not exist (no server listens on it); nothing reaches an X server.
    ::setenv("DISPLAY", ":9731", 1);
    app::CommandTable table;
    app::wire_share(table);
    FakeAppHandle handle;
    std::promise<app::Answer> answered;
    auto future = answered.get_future();
    ASSERT_TRUE(app::dispatch_command(table, app::CommandCall("screen_sources", app::RawBytes{{1, 2}}, handle),
                                      [&answered](app::Answer a) { answered.set_value(std::move(a)); }));
    app::Answer a = future.get();
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(*a, json::array());
}

}  // namespace
}  // namespace quorl::share

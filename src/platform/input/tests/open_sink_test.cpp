#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/input/raw_input.h"

namespace quorl::input {
namespace {

TEST(OpenRawInputSink, SaysWhichDisplayIsMissing) {
    ::setenv("DISPLAY", "unix:9987", 1);  // a local socket that no server listens on
    auto sink = open_raw_input_sink();
    ASSERT_FALSE(sink.ok());
    EXPECT_EQ(sink.error(), "XOpenDisplay не удался: нет связи с X-сервером (DISPLAY=unix:9987)");

    ::unsetenv("DISPLAY");
    sink = open_raw_input_sink();
    ASSERT_FALSE(sink.ok());
    EXPECT_EQ(sink.error(), "XOpenDisplay не удался: нет связи с X-сервером (DISPLAY=не задан)");
}

}  // namespace
}  // namespace quorl::input

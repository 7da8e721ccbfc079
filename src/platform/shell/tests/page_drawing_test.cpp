/*
 * Tests page drawing: how a GPU is detected, and how the CPU-drawing variable is chosen from that
 * result and from a value the user already set.
 */
#include "platform/shell/page_drawing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "test_support/env_guard.h"
#include "test_support/temp_dir.h"

namespace quorl::shell {
namespace {

// has_render_node looks for a "renderD*" entry in the given directory. The tests pass even though
// card0 exists and the files are empty, and a missing directory gives false.
TEST(PageDrawing, AGpuIsADrmRenderNode) {
    test_support::TempDir dri("dri");
    EXPECT_FALSE(has_render_node(dri.path()));
    std::ofstream(dri.path() / "card0");  // a display controller alone renders nothing
    EXPECT_FALSE(has_render_node(dri.path()));
    std::ofstream(dri.path() / "renderD128");
    EXPECT_TRUE(has_render_node(dri.path()));
    EXPECT_FALSE(has_render_node(dri.path() / "missing"));
}

// With the variable unset, choose_page_drawing sets it to "1" only when this machine has no render
// node. The branch follows the real device directory, so either outcome can occur. A value the
// user set beforehand, even "0", is left as it was.
TEST(PageDrawing, CpuDrawingWithoutAGpuUnlessTheUserChose) {
    test_support::EnvGuard env;
    env.unset("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    choose_page_drawing();
    const char* chosen = std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    if (has_render_node()) EXPECT_EQ(chosen, nullptr);
    else EXPECT_STREQ(chosen, "1");

    env.set("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0");
    choose_page_drawing();
    EXPECT_STREQ(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "0");
}

}  // namespace
}  // namespace quorl::shell

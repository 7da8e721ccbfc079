/*
 * Checks which inputs pick the polling back ends, and which method words the start line names for
 * each source kind. Each table row pairs the variable flag and the display's extension answer with
 * the expected choice.
 */
#include "share/legacy/choice.h"

#include <gtest/gtest.h>

#include "share/legacy/backends.h"
#include "test_support/env_guard.h"

namespace quorl::legacy {
namespace {

using desktop::CaptureExtensions;

TEST(LegacyChoice, VariableOrAMissingExtensionSelectsThePollingBackEnds) {
    struct Case {
        const char* what;
        bool variable;
        Result<CaptureExtensions> display;
        bool legacy;
    };
    // Only the first row, with all three extensions present and no variable, keeps the regular
    // capture. A display that cannot be asked counts the same as a missing extension.
    const Case cases[] = {
        {"all there", false, CaptureExtensions{true, true, true}, false},
        {"variable set", true, CaptureExtensions{true, true, true}, true},
        {"no Composite", false, CaptureExtensions{false, true, true}, true},
        {"no Damage", false, CaptureExtensions{true, false, true}, true},
        {"no MIT-SHM", false, CaptureExtensions{true, true, false}, true},
        {"display cannot be asked", false, fail("X display cannot be opened"), true},
    };
    for (const auto& c : cases) EXPECT_EQ(legacy_capture_chosen(c.variable, c.display), c.legacy) << c.what;
}

TEST(LegacyChoice, TheVariableCountsWithAnEmptyValue) {
    test_support::EnvGuard env;
    // Set but empty: presence alone selects.
    env.set("QUORL_SHARE_LEGACY", "");
    EXPECT_TRUE(legacy_capture_chosen());
}

TEST(LegacyChoice, MethodWordsOfTheStartLine) {
    EXPECT_EQ(legacy_method(desktop::CaptureSource::Kind::monitor), "Desktop Duplication");
    EXPECT_EQ(legacy_method(desktop::CaptureSource::Kind::window), "PrintWindow");
}

}  // namespace
}  // namespace quorl::legacy

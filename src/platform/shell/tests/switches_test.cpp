#include "platform/shell/switches.h"

#include <gtest/gtest.h>

namespace quorl::shell {
namespace {

TEST(WebviewSwitches, ReadsTheProgramsArgumentText) {
    auto s = parse_webview_switches(
        "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required"
        " --ignore-certificate-errors-spki-list=AAA=,BBB= --remote-debugging-port=9222"
        " --use-fake-ui-for-media-stream --use-fake-device-for-media-stream");
    EXPECT_TRUE(s.autoplay_without_gesture);
    EXPECT_EQ(s.spki_pins, (std::vector<std::string>{"AAA=", "BBB="}));
    ASSERT_TRUE(s.inspector_port.has_value());
    EXPECT_EQ(*s.inspector_port, 9222);
    EXPECT_TRUE(s.media_requests_granted);
    EXPECT_TRUE(s.mock_media_devices);
    EXPECT_EQ(s.ignored, (std::vector<std::string>{"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"}));
    // Neither the certificate list nor the fake UI reaches the engine: both decisions stay ours.
    EXPECT_EQ(engine_switches(s), (std::vector<std::string>{"--site-per-process",
                                                            "--autoplay-policy=no-user-gesture-required",
                                                            "--remote-debugging-port=9222",
                                                            "--use-fake-device-for-media-stream"}));
}

TEST(WebviewSwitches, DefaultsAndOddInput) {
    auto s = parse_webview_switches("--autoplay-policy=user-gesture-required --ignore-certificate-errors-spki-list="
                                    " --remote-debugging-port=99999");
    EXPECT_FALSE(s.autoplay_without_gesture);
    EXPECT_TRUE(s.spki_pins.empty());
    EXPECT_FALSE(s.inspector_port.has_value());
    EXPECT_FALSE(s.media_requests_granted);
    EXPECT_FALSE(s.mock_media_devices);
    EXPECT_TRUE(parse_webview_switches("").ignored.empty());
    // Each site in a process of its own, whatever the text says.
    EXPECT_EQ(engine_switches(s), (std::vector<std::string>{"--site-per-process"}));
    EXPECT_EQ(engine_switches(parse_webview_switches("--disable-site-isolation-trials")),
              (std::vector<std::string>{"--site-per-process"}));
}

}  // namespace
}  // namespace quorl::shell

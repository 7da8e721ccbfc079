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
                                                            "--disable-features=SpareRendererForSitePerProcess",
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
    // Each site in a process of its own (none kept in reserve), whatever the text says.
    const std::vector<std::string> isolation{"--site-per-process", "--disable-features=SpareRendererForSitePerProcess"};
    EXPECT_EQ(engine_switches(s), isolation);
    EXPECT_EQ(engine_switches(parse_webview_switches("--disable-site-isolation-trials")), isolation);
}

TEST(EngineSwitches, TheRelaysKeyIsTrustedWhateverTheUserGaveTheEngine) {
    const std::string relay_pin = "cmVsYXk=";
    const std::string list = "--ignore-certificate-errors-spki-list=";
    const auto relay = relay_switches(8443, relay_pin);
    EXPECT_EQ(relay, (std::vector<std::string>{"--proxy-server=https=127.0.0.1:8443", "--proxy-bypass-list=<-loopback>",
                                               list + relay_pin}));
    // The window's own certificate list never reaches the engine, the relay's key does.
    std::vector<std::string> ours = engine_switches(parse_webview_switches(list + "d2luZG93"));
    ours.insert(ours.end(), relay.begin(), relay.end());
    const std::string tail = " --site-per-process --proxy-server=https=127.0.0.1:8443 --proxy-bypass-list=<-loopback> ";

    // Site isolation without a renderer kept in reserve, whatever features the user turned off.
    const std::string features = " --disable-features=SpareRendererForSitePerProcess";

    struct Case {
        const char* what;
        std::string given;  // the user's QTWEBENGINE_CHROMIUM_FLAGS
        std::string text;
    } cases[] = {
        {"nothing given", "", tail.substr(1) + list + relay_pin + features},
        {"other switches stay as written", "  --disable-gpu --user-agent=\"a  b\"",
         "--disable-gpu --user-agent=\"a  b\"" + tail + list + relay_pin + features},
        {"the user's keys go into the relay's list", "--disable-gpu " + list + "dXNlcg==,b3RoZXI= --no-sandbox",
         "--disable-gpu --no-sandbox" + tail + list + "dXNlcg==,b3RoZXI=," + relay_pin + features},
        {"only the user's last list counts, as in the engine", list + "Zmlyc3Q= -" + list.substr(2) + "bGFzdA==",
         tail.substr(1) + list + "bGFzdA==," + relay_pin + features},
        {"a quoted list", "\"" + list + "dXNlcg==\"", tail.substr(1) + list + "dXNlcg==," + relay_pin + features},
        {"an empty list", list.substr(0, list.size() - 1), tail.substr(1) + list + relay_pin + features},
        {"a longer name is another switch", "--ignore-certificate-errors-spki-list-x=QQ==",
         "--ignore-certificate-errors-spki-list-x=QQ==" + tail + list + relay_pin + features},
        {"the user's disabled features stay disabled", "--disable-features=Foo,Bar --disable-gpu",
         "--disable-gpu" + tail + list + relay_pin + " --disable-features=Foo,Bar,SpareRendererForSitePerProcess"},
        {"the text a window before this one left", tail.substr(1) + list + "dXNlcg==," + relay_pin + features,
         tail.substr(1) + tail.substr(1) + list + "dXNlcg==," + relay_pin + features},
    };
    for (const auto& c : cases) EXPECT_EQ(engine_flag_text(c.given, ours), c.text) << c.what;

    // Without the relay, the user's list stays his own.
    EXPECT_EQ(engine_flag_text(list + "dXNlcg==", engine_switches({})), list + "dXNlcg== --site-per-process" + features);
}

}  // namespace
}  // namespace quorl::shell

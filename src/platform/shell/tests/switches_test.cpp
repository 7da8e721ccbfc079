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
        // Its proxy switches are the user's now, and give way to the relay's.
        {"the text a window before this one left", tail.substr(1) + list + "dXNlcg==," + relay_pin + features,
         "--site-per-process" + tail + list + "dXNlcg==," + relay_pin + features},
    };
    for (const auto& c : cases) EXPECT_EQ(engine_flag_text(c.given, ours).text, c.text) << c.what;

    // Without the relay, the user's list stays his own.
    EXPECT_EQ(engine_flag_text(list + "dXNlcg==", engine_switches({})).text, list + "dXNlcg== --site-per-process" + features);
}

// The engine ranks --no-proxy-server, then --proxy-pac-url, then --proxy-auto-detect above
// --proxy-server wherever each stands, and reads "-" as "--": any of the user's would send the
// window's connections past the relay.
TEST(EngineSwitches, TheUsersProxySwitchesAreLeftOutWhileTheRelayIsOn) {
    const auto plain = engine_switches(parse_webview_switches("--remote-debugging-port=9222"));
    auto relayed = plain;
    for (auto& sw : relay_switches(8443, "cmVsYXk=")) relayed.push_back(sw);
    const std::string ours_plain = engine_flag_text("", plain).text;
    const std::string ours_relayed = engine_flag_text("", relayed).text;
    ASSERT_NE(ours_relayed.find("--proxy-server=https=127.0.0.1:8443"), std::string::npos);

    for (const std::string sw : {"no-proxy-server", "proxy-auto-detect", "proxy-pac-url=data:,x",
                                 "proxy-server=http://proxy.corp:3128", "proxy-server=direct://",
                                 "proxy-bypass-list=*.corp,<local>", "proxy-server"}) {
        for (const std::string prefix : {"--", "-"}) {
            const std::string given = "--disable-gpu " + prefix + sw + " --user-agent=\"a  b\"";
            const std::string kept = "--disable-gpu --user-agent=\"a  b\"";
            const auto with_relay = engine_flag_text(given, relayed);
            EXPECT_EQ(with_relay.text, kept + " " + ours_relayed) << given;
            EXPECT_EQ(with_relay.proxy_switches, std::vector<std::string>{prefix + sw}) << given;
            // No relay: the user's proxy is his own.
            const auto without = engine_flag_text(given, plain);
            EXPECT_EQ(without.text, given + " " + ours_plain) << given;
            EXPECT_TRUE(without.proxy_switches.empty()) << given;
        }
    }

    struct Case {
        const char* what;
        std::string given;
        std::vector<std::string> left_out;
        std::string kept;
    } cases[] = {
        {"quoted, with spaces the engine trims", "\" --no-proxy-server \" \"--proxy-pac-url=data:,a b\" --x",
         {"\" --no-proxy-server \"", "\"--proxy-pac-url=data:,a b\""}, "--x"},
        {"the switches of every place", "-proxy-auto-detect --x --no-proxy-server -proxy-auto-detect",
         {"-proxy-auto-detect", "--no-proxy-server", "-proxy-auto-detect"}, "--x"},
        // The engine does not fold case on Linux, and these are other switches.
        {"other names", "--No-Proxy-Server ---no-proxy-server --no-proxy-server-x --proxy-serverx=a", {},
         "--No-Proxy-Server ---no-proxy-server --no-proxy-server-x --proxy-serverx=a"},
        {"a value that names a proxy switch", "--user-agent=--no-proxy-server", {}, "--user-agent=--no-proxy-server"},
    };
    for (const auto& c : cases) {
        const auto out = engine_flag_text(c.given, relayed);
        EXPECT_EQ(out.proxy_switches, c.left_out) << c.what;
        EXPECT_EQ(out.text, c.kept + " " + ours_relayed) << c.what;
    }
}

// Our switches come after the user's: a quote he left open would take them into one argument of
// his, and after his bare "--" the engine would read them as plain arguments. Either would undo
// the site isolation and the DevTools port, and with the relay the proxy too.
TEST(EngineSwitches, AUserTextThatWouldSwallowOursIsNotGiven) {
    auto relayed = engine_switches(parse_webview_switches("--remote-debugging-port=9222"));
    for (auto& sw : relay_switches(8443, "cmVsYXk=")) relayed.push_back(sw);
    for (const auto& ours : {engine_switches(parse_webview_switches("--remote-debugging-port=9222")), relayed}) {
        const std::string own = engine_flag_text("", ours).text;
        struct Case {
            const char* what;
            std::string given;
            std::string text;
            bool open_quote = false;
            std::vector<std::string> after_end = {};
        } cases[] = {
            {"a quote left open", "--disable-gpu --user-agent=\"Mozilla/5.0 (X11", own, true},
            {"a quote alone at the end", "--disable-gpu \"", own, true},
            {"three quotes", "--user-agent=\"\"\"a b", own, true},
            {"quotes closed, spaces kept", "--user-agent=\"a  b\" \"--lang=ru\" --x=\"\"",
             "--user-agent=\"a  b\" \"--lang=ru\" --x=\"\" " + own},
            {"a bare --", "--disable-gpu -- --no-sandbox x", "--disable-gpu " + own, false, {"--", "--no-sandbox", "x"}},
            {"a quoted bare -- with spaces", "--disable-gpu \" -- \" --no-sandbox", "--disable-gpu " + own, false,
             {"\" -- \"", "--no-sandbox"}},
            {"--- is a switch", "--- --disable-gpu", "--- --disable-gpu " + own},
        };
        for (const auto& c : cases) {
            const auto out = engine_flag_text(c.given, ours);
            EXPECT_EQ(out.text, c.text) << c.what;
            EXPECT_EQ(out.open_quote, c.open_quote) << c.what;
            EXPECT_EQ(out.after_end_of_switches, c.after_end) << c.what;
            EXPECT_TRUE(out.proxy_switches.empty()) << c.what;
        }
    }
}

}  // namespace
}  // namespace quorl::shell

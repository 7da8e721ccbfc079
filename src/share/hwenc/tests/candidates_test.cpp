// Choosing the encoder among scripted render nodes; the encoders themselves are real GStreamer
// elements: OpenH264 stands in for a working VA element, VP8 for one that cannot take NV12 in and
// give H.264 out, and a missing element for a driver whose element is gone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "share/hwenc/hw_encoder.h"
#include "platform/vaenc/fake_render_nodes.h"
#include "scripted_va_element.h"

namespace quorl::hwenc {
namespace {

using vaenc::RenderNode;

// The fake node source lives only for this call. The encoder opens at 320x240, 30 fps and 1000
// kbit/s, so every success expects a bitrate of 1000000 bit/s.
Result<HwEncoder> open_on(std::vector<RenderNode> nodes) {
    vaenc::FakeRenderNodes fake(std::move(nodes));
    return open_hw_encoder({&fake, &vaenc::gstreamer_engine()}, 320, 240, 30, 1000);
}

TEST(HwEncoderCandidates, ChoosesTheFirstNodeWhoseEncoderStarts) {
    // The fields are, in order: device path, H.264 encoding offered, vendor string and element
    // name. The vendor string becomes the opened encoder's name.
    const RenderNode working{"/dev/dri/renderD129", true, "Mesa Gallium driver for Second", "openh264enc"};
    // This node fails at open because its element cannot accept NV12 and produce H.264. Listing it
    // first checks that the next candidate is still tried.
    const RenderNode wrong_formats{"/dev/dri/renderD128", true, "First", "vp8enc"};
    const RenderNode missing_element{"/dev/dri/renderD130", true, "Third", "nosuchh264enc"};
    const std::string no_encoder = "на видеокарте нет аппаратного кодировщика H.264";
    struct Case {
        const char* what;
        std::vector<RenderNode> nodes;
        std::string name;   // the encoder opened, or
        std::string error;  // the failure
    } cases[] = {
        {"no render node", {}, "", no_encoder},
        {"a node without H.264 encoding is skipped", {{"/dev/dri/renderD128", false, "Skipped", "openh264enc"}}, "",
         no_encoder},
        {"a node offering H.264 without an element is skipped", {{"/dev/dri/renderD128", true, "Skipped", ""}}, "",
         no_encoder},
        {"skipped node, then a working one", {{"/dev/dri/renderD128", false, "Skipped", "openh264enc"}, working},
         working.vendor, ""},
        {"first fails, second opens: second, no error", {wrong_formats, working}, working.vendor, ""},
        {"all fail: the last error",
         {wrong_formats, missing_element},
         "",
         "кодировщик видеокарты не запустился: no GStreamer element nosuchh264enc (0x00000000)"},
        {"only one that fails",
         {wrong_formats},
         "",
         "кодировщик видеокарты не запустился: vp8enc cannot be linked between NV12 pictures and H.264 (0x00000000)"},
        {"no vendor string", {{"/dev/dri/renderD128", true, "", "openh264enc"}}, "H.264 (видеокарта)", ""},
    };
    for (Case& c : cases) {
        auto enc = open_on(c.nodes);
        if (c.error.empty()) {
            ASSERT_TRUE(enc.ok()) << c.what << ": " << enc.error();
            EXPECT_EQ(enc->name, c.name) << c.what;
            // 1000 kbit/s times 1000; the value is not rounded or clamped.
            EXPECT_EQ(enc->bitrate, 1000000u) << c.what;
            EXPECT_EQ(enc->need_input, 0u) << c.what;
            // Nothing has been drained yet, so no parameter sets are known and no key frame is
            // pending.
            EXPECT_TRUE(enc->header.empty()) << c.what;
            EXPECT_FALSE(enc->pending_key_request) << c.what;
        } else {
            ASSERT_FALSE(enc.ok()) << c.what;
            EXPECT_EQ(enc.error(), c.error) << c.what;
        }
    }
}

TEST(HwEncoderCandidates, AVaElementLackingANeededSettingFailsAndTheNextIsTried) {
    // The engine is started here because the scripted element is registered before
    // open_hw_encoder, which would otherwise be the first to start it.
    ASSERT_TRUE(vaenc::gstreamer_engine().start().ok());
    // An empty second argument lacks no setting: this element opens, for contrast with the loop
    // below.
    testing::register_scripted_va_element("vascriptedh264enc", "");
    const RenderNode complete{"/dev/dri/renderD128", true, "Complete", "vascriptedh264enc"};
    const RenderNode software{"/dev/dri/renderD130", true, "Software", "openh264enc"};
    auto whole = open_on({complete});
    ASSERT_TRUE(whole.ok()) << whole.error();  // the stand-in itself encodes
    EXPECT_EQ(whole->name, "Complete");

    for (const char* setting : {"rate-control", "bitrate", "b-frames", "key-int-max"}) {
        // Each setting gets its own element name, e.g. "vanobitrateh264enc", registered to lack
        // just that setting.
        const std::string element = std::string("vano") + setting + "h264enc";
        testing::register_scripted_va_element(element, setting);
        const RenderNode lacking{"/dev/dri/renderD129", true, "Lacking", element};
        auto alone = open_on({lacking});
        ASSERT_FALSE(alone.ok()) << setting;
        EXPECT_EQ(alone.error(), "кодировщик видеокарты не запустился: " + element + " has no settable property " +
                                     setting + " (0x00000000)");
        // The same lacking node followed by a working one must fall through to the second.
        auto next = open_on({lacking, software});
        ASSERT_TRUE(next.ok()) << setting << ": " << next.error();
        EXPECT_EQ(next->name, "Software") << setting;
    }
}

TEST(HwEncoderCandidates, NodesThatCannotBeListedAreASearchFailure) {
    vaenc::FakeRenderNodes fake;
    // The listing error must reach the caller unchanged behind the search prefix.
    fake.set_failure("/dev/dri: Permission denied (0x0000000D)");
    auto enc = open_hw_encoder({&fake, &vaenc::gstreamer_engine()}, 320, 240, 30, 1000);
    ASSERT_FALSE(enc.ok());
    EXPECT_EQ(enc.error(), "поиск кодировщика: /dev/dri: Permission denied (0x0000000D)");
}

// A media framework that does not start, as on a machine without GStreamer's va plugin.
class EngineWithoutVa : public vaenc::EncoderEngine {
public:
    // Because start fails, open must never be reached; ADD_FAILURE flags it if it is.
    Status start() override { return fail("no GStreamer plugin va (0x00000000)"); }
    Result<std::unique_ptr<vaenc::H264Encoder>> open(const std::string&, const vaenc::EncoderSettings&) override {
        ADD_FAILURE() << "nothing may be opened without the framework";
        return fail("not started");
    }
};

TEST(HwEncoderCandidates, AFrameworkThatDoesNotStartFailsBeforeAnyNodeIsAsked) {
    vaenc::FakeRenderNodes nodes({{"/dev/dri/renderD128", true, "Vendor", "openh264enc"}});
    // The node source is set to fail, so asking it would produce a different error than the
    // expected one.
    nodes.set_failure("must not be asked");
    EngineWithoutVa engine;
    auto enc = open_hw_encoder({&nodes, &engine}, 320, 240, 30, 1000);
    ASSERT_FALSE(enc.ok());
    EXPECT_EQ(enc.error(), "Media Foundation: no GStreamer plugin va (0x00000000)");
}

TEST(HwEncoderCandidates, AMachineWithoutRenderNodesHasNoEncoder) {
    struct stat st{};
    // Real render nodes would change the outcome, so the test runs only where /dev/dri is absent.
    // There the system listing must succeed and be empty.
    if (::stat("/dev/dri", &st) == 0) GTEST_SKIP() << "this machine has render nodes";
    auto enc = open_hw_encoder(HwDevice::system(), 1280, 720, 30, 2500);
    ASSERT_FALSE(enc.ok());
    EXPECT_EQ(enc.error(), "на видеокарте нет аппаратного кодировщика H.264");
}

}  // namespace
}  // namespace quorl::hwenc

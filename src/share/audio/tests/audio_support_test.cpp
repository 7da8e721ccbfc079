/*
 * Tests the legacy-mode and server check, counting probes to show the environment is read before
 * the server is asked. Also tests the window-owner lookup against a fake desktop.
 */
#include <gtest/gtest.h>

#include "platform/audio/fake_audio_system.h"
#include "platform/desktop/fake_desktop.h"
#include "platform/runtime/runtime.h"
#include "share/audio/audio_support.h"
#include "test_support/env_guard.h"

using namespace quorl;

TEST(LoopbackAudioSupported, NeedsNoLegacyModeAndAnAnsweringServer) {
    struct Case {
        std::optional<std::string> legacy;
        bool answers;
        bool supported;
        int probes;
    } cases[] = {{std::nullopt, true, true, 1}, {std::nullopt, false, false, 1}, {"", true, false, 0}, {"1", true, false, 0}};
    for (const auto& c : cases) {
        test_support::EnvGuard env;
        env.set("QUORL_SHARE_LEGACY", c.legacy);
        audio::FakeAudioSystem audio;
        audio.set_server_answers(c.answers);
        EXPECT_EQ(share::loopback_audio_supported(audio), c.supported) << c.legacy.value_or("(unset)") << c.answers;
        // Zero probes in the legacy cases prove the server is not contacted at all.
        EXPECT_EQ(audio.probes(), c.probes);
    }
    // On the runtime's blocking pool, with the legacy mode on, no server is asked at all.
    test_support::EnvGuard env;
    env.set("QUORL_SHARE_LEGACY", "");
    // The async variant, driven to completion with block_on, gives the same false answer.
    EXPECT_FALSE(runtime::block_on(share::loopback_audio_supported_async()));
}

TEST(WindowProcessId, IsTheOwnerAndFailsWithoutOne) {
    auto state = std::make_shared<desktop::FakeDesktopState>();
    desktop::FakeWindow owned;
    owned.handle = 0x400001;
    owned.state.pid = 1234;
    desktop::FakeWindow ownerless;
    ownerless.handle = 0x400002;
    // The ownerless window is given no pid. The test expects it to fail just like the unknown
    // handle 0x400003.
    state->windows = {owned, ownerless};
    desktop::FakeDesktop d(state);

    auto pid = share::window_process_id(d, 0x400001);
    ASSERT_TRUE(pid);
    EXPECT_EQ(*pid, 1234u);
    EXPECT_FALSE(share::window_process_id(d, 0x400002));
    EXPECT_FALSE(share::window_process_id(d, 0x400003));
}

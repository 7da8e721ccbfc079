/*
 * Points HOME at the new folder, then unsets each listed variable; env_ records every one for
 * restoring.
 */
#include "test_support/test_home.h"

namespace quorl::test_support {

TestHome::TestHome() : dir_("quorl-home") {
    env_.set("HOME", home().string());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "QUORL_DESKTOP_PROFILE",
                             "QUORL_DESKTOP_TEST_STEAM_KEY"})
        env_.unset(name);
}

}  // namespace quorl::test_support

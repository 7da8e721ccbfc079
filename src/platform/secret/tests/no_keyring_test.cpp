// A desktop without a reachable secret service: protection must fail, never fall back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/secret/data_protection.h"

namespace quorl::secret {
namespace {

TEST(NoKeyring, ProtectionFailsWhenNoSecretServiceAnswers) {
    // A session bus address that leads nowhere (set before libsecret first connects).
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorl-no-bus", 1);
    auto found = system_secret_store().lookup("anything");
    EXPECT_FALSE(found);
    EXPECT_FALSE(system_secret_store().store("anything", "label", "value"));
    EXPECT_FALSE(system_data_protector().protect(Bytes{1, 2, 3}, "Quorl session"));
}

}  // namespace
}  // namespace quorl::secret

// Runs inside scripts/with-desktop, whose session bus has an unlocked gnome-keyring.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/secret/data_protection.h"

namespace quorl::secret {
namespace {

// Runs a shell command and returns all of its standard output, or an empty string when it cannot
// be started.
std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// Checks replacement both through lookup and through secret-tool, which finds the item by the same
// "name" attribute.
TEST(Keyring, StoresLooksUpAndReplacesSecrets) {
    SecretStore& store = system_secret_store();
    ASSERT_TRUE(store.store("keyring-test", "Quorl keyring test", "first"));
    auto found = store.lookup("keyring-test");
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->value_or(""), "first");
    ASSERT_TRUE(store.store("keyring-test", "Quorl keyring test", "second"));
    EXPECT_EQ(store.lookup("keyring-test")->value_or(""), "second");
    auto absent = store.lookup("keyring-test-absent");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());
    // Seen by the desktop's own tool, under our schema.
    EXPECT_EQ(run("secret-tool lookup name keyring-test"), "second");
}

// Uses the process-wide protector, so the real keyring is used and keeps the key afterwards; 64
// characters is a 32-byte key in hex.
TEST(Keyring, ProtectionKeyLivesInTheKeyring) {
    DataProtector& protector = system_data_protector();
    const std::string plain = "{\"token\":\"desktop\"}";
    auto blob = protector.protect(Bytes(plain.begin(), plain.end()), "Quorl session");
    ASSERT_TRUE(blob);
    auto opened = protector.unprotect(*blob);
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::string(opened->begin(), opened->end()), plain);
    EXPECT_EQ(run("secret-tool lookup name data-protection-key").size(), 64u);
}

}  // namespace
}  // namespace quorl::secret

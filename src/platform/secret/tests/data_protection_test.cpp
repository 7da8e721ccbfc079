#include <gtest/gtest.h>

#include <string>

#include "platform/secret/data_protection.h"
#include "platform/secret/fake_secret_store.h"

namespace quorl::secret {
namespace {

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(DataProtection, SealsAndOpensForTheSameUserAndKey) {
    FakeSecretStore store;
    DataProtector protector(store, "uid=1000");
    const std::string plain = R"({"token":"abc-секрет"})";
    auto blob = protector.protect(bytes_of(plain), "Quorl session");
    ASSERT_TRUE(blob);
    EXPECT_EQ(text_of(*blob).find("abc"), std::string::npos) << "the plain text must not show";
    EXPECT_NE(text_of(*blob).find("Quorl session"), std::string::npos) << "the description travels along";
    auto opened = protector.unprotect(*blob);
    ASSERT_TRUE(opened);
    EXPECT_EQ(text_of(*opened), plain);

    auto empty = protector.protect({}, "");
    ASSERT_TRUE(empty);
    auto opened_empty = protector.unprotect(*empty);
    ASSERT_TRUE(opened_empty);
    EXPECT_TRUE(opened_empty->empty());
}

TEST(DataProtection, KeyIsCreatedOnceAndEachSealUsesAFreshNonce) {
    FakeSecretStore store;
    DataProtector protector(store, "uid=1000");
    auto a = protector.protect(bytes_of("same"), "d");
    auto b = protector.protect(bytes_of("same"), "d");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(store.stores, 1);
    ASSERT_EQ(store.secrets.size(), 1u);
    EXPECT_EQ(store.secrets.begin()->second.size(), 64u);
    EXPECT_NE(*a, *b);
}

TEST(DataProtection, AnotherKeyOrAnotherUserCannotOpen) {
    FakeSecretStore mine, other;
    auto blob = DataProtector(mine, "uid=1000").protect(bytes_of("secret"), "d");
    ASSERT_TRUE(blob);
    // Another keyring: a key of its own is made on sealing; it does not open our blob.
    ASSERT_TRUE(DataProtector(other, "uid=1000").protect(bytes_of("x"), "d"));
    EXPECT_FALSE(DataProtector(other, "uid=1000").unprotect(*blob));
    // The same key but another user identity.
    EXPECT_FALSE(DataProtector(mine, "uid=1001").unprotect(*blob));
    // A keyring that has no key at all opens nothing and creates nothing.
    FakeSecretStore empty;
    EXPECT_FALSE(DataProtector(empty, "uid=1000").unprotect(*blob));
    EXPECT_EQ(empty.stores, 0);
}

TEST(DataProtection, AnyChangedByteOrTruncationIsRefused) {
    FakeSecretStore store;
    DataProtector protector(store, "uid=1000");
    auto blob = protector.protect(bytes_of("{\"token\":\"t\"}"), "Quorl session");
    ASSERT_TRUE(blob);
    for (std::size_t i = 0; i < blob->size(); ++i) {
        Bytes bad = *blob;
        bad[i] ^= 0x01;
        EXPECT_FALSE(protector.unprotect(bad)) << "byte " << i;
    }
    for (std::size_t n = 0; n < blob->size(); ++n)
        EXPECT_FALSE(protector.unprotect(std::span(blob->data(), n))) << "length " << n;
    EXPECT_FALSE(protector.unprotect(bytes_of("{\"token\":\"plain json\"}")));
}

TEST(DataProtection, UnreachableStoreSealsNothingAndKeepsAnExistingKey) {
    FakeSecretStore store;
    store.reachable = false;
    DataProtector protector(store, "uid=1000");
    EXPECT_FALSE(protector.protect(bytes_of("x"), "d"));
    EXPECT_TRUE(store.secrets.empty());

    // A damaged stored key is never replaced silently: sealing fails instead.
    FakeSecretStore damaged;
    damaged.secrets["data-protection-key"] = "not a key";
    EXPECT_FALSE(DataProtector(damaged, "uid=1000").protect(bytes_of("x"), "d"));
    EXPECT_EQ(damaged.secrets["data-protection-key"], "not a key");
}

TEST(DataProtection, TheKeyIsReadFromTheStoreOnceAndAFailedReadIsNotKept) {
    FakeSecretStore store;
    ASSERT_TRUE(DataProtector(store, "uid=1000").protect(bytes_of("x"), "d"));  // leaves a key behind
    store.lookups = 0;

    // A locked keyring: nothing can be sealed or opened, but the next call asks again.
    store.reachable = false;
    DataProtector protector(store, "uid=1000");
    EXPECT_FALSE(protector.protect(bytes_of("x"), "d"));
    EXPECT_EQ(store.lookups, 1);
    store.reachable = true;
    auto blob = protector.protect(bytes_of("secret"), "d");
    ASSERT_TRUE(blob);
    EXPECT_EQ(store.lookups, 2);

    // From then on the key comes from memory, for sealing and opening alike.
    store.reachable = false;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(protector.protect(bytes_of("again"), "d"));
        auto opened = protector.unprotect(*blob);
        ASSERT_TRUE(opened);
        EXPECT_EQ(text_of(*opened), "secret");
    }
    EXPECT_EQ(store.lookups, 2);
    EXPECT_EQ(store.stores, 1);
}

TEST(DataProtection, AKeyMadeHereIsReadBackFromTheStoreBeforeItIsKept) {
    // Another program may store its own key at the same moment; the one that stayed in the store
    // is the one every later blob uses.
    FakeSecretStore store;
    DataProtector protector(store, "uid=1000");
    auto first = protector.protect(bytes_of("first"), "d");
    ASSERT_TRUE(first);
    FakeSecretStore other;
    ASSERT_TRUE(DataProtector(other, "uid=1000").protect(bytes_of("x"), "d"));
    store.secrets = other.secrets;  // the other program's key replaced ours

    auto second = protector.protect(bytes_of("second"), "d");
    ASSERT_TRUE(second);
    EXPECT_TRUE(DataProtector(other, "uid=1000").unprotect(*second));
    EXPECT_FALSE(protector.unprotect(*first));
}

}  // namespace
}  // namespace quorl::secret

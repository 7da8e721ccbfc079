/*
 * Tests the session store, which seals a token with a DataProtector backed by a fake keyring,
 * keeps it in a file and reads it back. The SessionFile fixture gives each test a fresh temporary
 * folder, a file path under a "data" folder that does not exist yet, a FakeSecretStore whose
 * reachable flag the tests switch off and on, and a protector bound to that store. Its helpers
 * write an arbitrary plaintext already sealed, read the file's raw text, and take the file's inode
 * so a rewrite can be told from an untouched file. The tests check sealing and permissions, which
 * plaintext forms are accepted, size and token-length bounds, skipped rewrites, keyring failures
 * and how the profile picks the path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/secret/fake_secret_store.h"
#include "shell/session/session.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;
using secret::DataProtector;
using secret::FakeSecretStore;

class SessionFile : public ::testing::Test {
protected:
    std::string file_text() const { return test_support::read_text(path); }
    // Seals any plaintext with the same protector and description the store uses, so tests can
    // plant contents that put_session itself would never write. ASSERT_TRUE here only returns from
    // this helper: the calling test records the failure and goes on.
    void write_sealed(const std::string& plain) {
        auto blob = protector.protect(std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()),
                                      kSessionDescription);
        ASSERT_TRUE(blob);
        test_support::write_text(path, std::string_view(reinterpret_cast<const char*>(blob->data()), blob->size()));
    }
    // Returns 0 when stat fails, which is why the test that compares inodes first asserts a
    // nonzero value.
    ino_t inode() const {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    test_support::TempDir root{"quorl-session-test"};
    // The "data" folder is not created here; the no-token test relies on it being absent.
    fs::path path = root.path() / "data" / "session.bin";
    FakeSecretStore keyring;
    // Other tests pass a different second argument ("uid=1001") to stand for another user of the
    // same keyring.
    DataProtector protector{keyring, "uid=1000"};
};

TEST_F(SessionFile, StoredTokenIsSealedAndReadsBack) {
    // Reading before anything is stored must give none rather than an error.
    EXPECT_EQ(read_session(path, protector), std::nullopt) << "no file";
    put_session(std::string("tok-ключ"), path, protector);
    EXPECT_EQ(read_session(path, protector), "tok-ключ");

    // The raw file must contain neither the token nor the JSON member name, so neither is stored
    // as plain text.
    const std::string raw = file_text();
    EXPECT_EQ(raw.find("tok"), std::string::npos);
    EXPECT_EQ(raw.find("token"), std::string::npos);
    // Opening the raw bytes directly shows that the sealed plaintext is a JSON object with a
    // single "token" member.
    auto opened = session_crypt(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()), false,
                                protector);
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::string(opened->begin(), opened->end()), "{\"token\":\"tok-ключ\"}");

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the session file is the user's alone";

    // Both a different key store and the same store with a different identity string must fail to
    // open the file, and both read as none.
    FakeSecretStore other_keyring;
    DataProtector other(other_keyring, "uid=1000");
    EXPECT_EQ(read_session(path, other), std::nullopt) << "another key cannot read it";
    EXPECT_EQ(read_session(path, *std::make_unique<DataProtector>(keyring, "uid=1001")), std::nullopt)
        << "another user cannot read it";
}

// Accepted forms are an object whose "token" is a string, with other members and surrounding
// blanks allowed, or a one-element array holding a string. Null, a missing member, an empty or
// two-element array, duplicate keys, a non-string, trailing text and a bare string all read as
// none.
TEST_F(SessionFile, ContentFormsAfterOpening) {
    struct Case {
        const char* plain;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {R"({"token":"a"})", "a"},
        {R"( {"other":[1,2],"token":"a"} )", "a"},
        {R"(["a"])", "a"},
        {R"({"token":null})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([null])", std::nullopt},
        {R"([])", std::nullopt},
        {R"(["a","b"])", std::nullopt},
        {R"({"token":"a","token":"b"})", std::nullopt},
        {R"({"token":5})", std::nullopt},
        {R"({"token":"a"} x)", std::nullopt},
        {R"("a")", std::nullopt},
    };
    for (const auto& c : cases) {
        write_sealed(c.plain);
        EXPECT_EQ(read_session(path, protector), c.token) << c.plain;
    }
    // Plain JSON that was never sealed.
    test_support::write_text(path, R"({"token":"a"})");
    // Valid JSON that was never sealed still reads as none: only an opened seal counts.
    EXPECT_EQ(read_session(path, protector), std::nullopt);
}

// A huge file (here a sparse 64 GiB one) is no session: it reads as none, and storing a token
// replaces it.
TEST_F(SessionFile, HugeFileReadsAsNoneAndIsReplaced) {
    write_sealed(R"({"token":"a"})");
    // 64 << 30 bytes is 64 GiB, set as a hole by resizing, so the test needs no disk space.
    fs::resize_file(path, std::uintmax_t{64} << 30);
    EXPECT_EQ(read_session(path, protector), std::nullopt);
    // Storing over the oversized file replaces it; the size check shows the new file is a small
    // sealed record.
    put_session(std::string("fresh"), path, protector);
    EXPECT_EQ(read_session(path, protector), "fresh");
    EXPECT_LT(fs::file_size(path), 4096u);
}

// The limit counts bytes, not characters: 256 copies of a two-byte letter make 512 bytes and are
// kept, and one more byte is refused. The empty token is refused as well.
TEST_F(SessionFile, TokenLengthRules) {
    struct Case {
        std::string token;
        bool kept;
    };
    const Case cases[] = {
        {std::string(512, 'x'), true},
        {std::string(513, 'x'), false},
        {"", false},
        {[] { std::string s; for (int i = 0; i < 256; ++i) s += "я"; return s; }(), true},   // 512 bytes
        {[] { std::string s; for (int i = 0; i < 256; ++i) s += "я"; return s + "x"; }(), false},
        {"t", true},
    };
    for (const auto& c : cases) {
        // Storing "previous" first makes a refused token observable, because the file must then be
        // removed rather than left holding the old token.
        put_session(std::string("previous"), path, protector);
        put_session(c.token, path, protector);
        if (c.kept) {
            EXPECT_EQ(read_session(path, protector), c.token) << c.token.size();
        } else {
            EXPECT_FALSE(fs::exists(path)) << "a token of " << c.token.size() << " bytes removes the session";
        }
    }
    put_session(std::string("previous"), path, protector);
    // Storing no token removes the file.
    put_session(std::nullopt, path, protector);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(SessionFile, EqualTokenIsNotRewrittenAndNoTokenTouchesNothing) {
    put_session(std::nullopt, path, protector);
    // With no file present, storing nothing must not even create the parent folder.
    EXPECT_FALSE(fs::exists(path.parent_path())) << "nothing stored, nothing to delete: no folder made";

    put_session(std::string("same"), path, protector);
    const ino_t before = inode();
    const std::string bytes = file_text();
    ASSERT_NE(before, 0u);
    // Storing the same token again must keep the same inode and the same bytes.
    put_session(std::string("same"), path, protector);
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(file_text(), bytes) << "a new seal would differ (fresh nonce): the file was not rewritten";

    // A different token is written and reads back.
    put_session(std::string("other"), path, protector);
    EXPECT_EQ(read_session(path, protector), "other");
}

TEST_F(SessionFile, WithoutKeyringNothingIsWritten) {
    // With the keyring unreachable the token cannot be sealed, so no file appears.
    keyring.reachable = false;
    put_session(std::string("t"), path, protector);
    EXPECT_FALSE(fs::exists(path));

    keyring.reachable = true;
    put_session(std::string("old"), path, protector);
    const std::string bytes = file_text();
    keyring.reachable = false;
    // A seal that fails while a file exists must leave that file as it was, and it reads as "old"
    // once the keyring is back.
    put_session(std::string("new"), path, protector);
    EXPECT_EQ(file_text(), bytes) << "a failed seal keeps the old file";
    keyring.reachable = true;
    EXPECT_EQ(read_session(path, protector), "old");
}

TEST_F(SessionFile, LogoutWhileTheKeyringIsAwayRemovesTheFile) {
    put_session(std::string("old"), path, protector);
    ASSERT_TRUE(fs::exists(path));
    keyring.reachable = false;  // the file cannot be opened now: it reads as no session
    // Logging out must remove the file even though it cannot be opened right now.
    put_session(std::nullopt, path, protector);
    EXPECT_FALSE(fs::exists(path)) << "logging out keeps nothing that could log the user in again";
    keyring.reachable = true;
    EXPECT_EQ(read_session(path, protector), std::nullopt);

    // A file another key sealed (a keyring that was reset) goes the same way.
    FakeSecretStore other_keyring;
    DataProtector other(other_keyring, "uid=1000");
    // The file is sealed through a different store. Storing the empty token, which is refused,
    // through the fixture's protector must still remove it.
    put_session(std::string("old"), path, other);
    put_session(std::string(""), path, protector);
    EXPECT_FALSE(fs::exists(path));
}

// The path lies under XDG_DATA_HOME in the app folder. A valid profile moves it to
// profiles/<name>.session, while "dev_2" holds an underscore, is no valid profile and falls back
// to session.bin. The environment is changed for the whole process.
TEST(SessionPath, ProfileDecidesTheFile) {
    ::setenv("XDG_DATA_HOME", "/tmp/quorl-session-path-test", 1);
    ::unsetenv("QUORL_DESKTOP_PROFILE");
    EXPECT_EQ(session_path(), fs::path("/tmp/quorl-session-path-test/app.quorl.desktop/session.bin"));
    ::setenv("QUORL_DESKTOP_PROFILE", "dev-2", 1);
    EXPECT_EQ(session_path(), fs::path("/tmp/quorl-session-path-test/app.quorl.desktop/profiles/dev-2.session"));
    ::setenv("QUORL_DESKTOP_PROFILE", "dev_2", 1);
    EXPECT_EQ(session_path(), fs::path("/tmp/quorl-session-path-test/app.quorl.desktop/session.bin"));
    ::unsetenv("QUORL_DESKTOP_PROFILE");
}

}  // namespace
}  // namespace quorl

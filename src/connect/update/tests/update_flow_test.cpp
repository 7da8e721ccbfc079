// The update end to end: a local HTTPS update server, the real check, download, verification,
// pending slot, events, share log, installation and the background task.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "platform/app_handle/fake_app_handle.h"
#include "platform/paths/paths.h"
#include "platform/runtime/runtime.h"
#include "share/log/share_log.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"
#include "connect/update/check_for_update.h"
#include "connect/update/install_update.h"
#include "connect/update/update_files.h"
#include "connect/update/update_install.h"
#include "connect/update/update_task.h"
#include "connect/update/testing/signing.h"
#include "connect/update/testing/update_server.h"

namespace quorl::update {
namespace {

namespace fs = std::filesystem;
using test_support::fresh_dir;
using test_support::read_text;
using test_support::write_text;
using testing::ManifestSpec;
using runtime::block_on;
using testing::UpdateServer;
using namespace std::chrono_literals;

// No share runs in these tests.
boost::asio::awaitable<void> no_share() { co_return; }

// Copies the characters of s byte for byte, so UTF-8 text keeps its exact bytes.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Waits (bounded) until `done` holds; for effects of detached programs and tasks.
template <class F>
bool eventually(F done) {
    // Up to 1500 polls 10 ms apart give a condition about 15 seconds before the test fails instead
    // of hanging.
    for (int i = 0; i < 1500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A harmless installer: it writes its temporary folders and then the arguments it was started
// with beside itself, and says that it runs when asked to.
const std::string recording_installer =
    "#!/bin/sh\n"
    "printf 'TMPDIR=%s\\nQUORL_USER_TMPDIR=%s\\n' \"$TMPDIR\" \"$QUORL_USER_TMPDIR\" > \"$0.env\"\n"
    "printf '%s\\n' \"$@\" > \"$0.args.part\" && mv \"$0.args.part\" \"$0.args\"\n"
    "[ -z \"${QUORL_INSTALLER_READY_FD:-}\" ] || eval \"echo ready >&$QUORL_INSTALLER_READY_FD\"\n";

// Each test gets fresh XDG runtime and data folders, an empty pending slot and its own HTTPS
// server over a fresh root. Downloads, events and the share log therefore start empty, while one
// certificate serves the whole suite.
class UpdateFlow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { local_ = new testing::LocalServerCert(); }
    static void TearDownTestSuite() { delete local_; }

    // The certificate's pin and the server's URL reach the code under test only through these
    // environment variables.
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", fresh_dir("quorl-update-run").c_str(), 1);
        ::setenv("XDG_DATA_HOME", fresh_dir("quorl-update-data").c_str(), 1);
        ::unsetenv("QUORL_UPDATE_CHANNEL");
        ::unsetenv("QUORL_UPDATE_DRYRUN");
        ::setenv("QUORL_DESKTOP_TEST_PINS", local_->pin.c_str(), 1);
        share::open_share_log();  // a share start of this "run": log lines reach the file
        (void)take_pending_update();
        // The server answers from root_, so publish() writes straight into what the next request
        // receives.
        root_ = fresh_dir("quorl-update-root");
        testing::ServerOptions options;
        options.cert = local_->files.cert;
        options.key = local_->files.key;
        options.root = root_;
        auto server = UpdateServer::start(options);
        // SetUp stops here if the server cannot start, and the test body then does not run.
        ASSERT_TRUE(server.ok()) << server.error();
        server_ = std::move(server).value();
        ::setenv("QUORL_DESKTOP_TEST_ENDPOINTS", ("t=" + server_->url() + "#pin").c_str(), 1);
    }

    // Publishes a manifest (and, unless told otherwise, its installer) under /updates/{sub}.
    void publish(const ManifestSpec& spec, const std::string& sub = "", bool with_installer = true) {
        // latest.json is rewritten on each call; leaving out the installer lets a test serve a
        // hand-made response instead.
        write_text(root_ / "updates" / sub / "latest.json", testing::signed_manifest_json(spec));
        if (with_installer) write_text(root_ / "updates" / sub / spec.file, as_text(spec.installer));
    }

    // Gives a valid release for setup.exe; tests change the returned spec before publishing to
    // produce each defect.
    static ManifestSpec release(std::string version, std::string installer = "installer bytes") {
        ManifestSpec spec;
        spec.version = std::move(version);
        spec.file = "setup.exe";
        spec.notes = "Что нового";
        spec.installer = bytes_of(installer);
        return spec;
    }

    // Runs the real check on the runtime and waits for its result: an error, no update, or the
    // update found.
    Result<std::optional<UpdateInfo>> check() { return block_on(check_for_update(app_)); }

    // Dereferences without a check, relying on the update folder resolving under the XDG folders
    // set in SetUp.
    static fs::path dir() { return *update_dir(); }
    static std::string share_log_text() { return read_text(*app_log_dir() / "share.log"); }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite, so it is shared by every test of
    // the suite.
    static inline testing::LocalServerCert* local_ = nullptr;
    fs::path root_;
    std::unique_ptr<UpdateServer> server_;
    FakeAppHandle app_;
};

TEST_F(UpdateFlow, NoNewerVersionIsNoUpdate) {
    // None of these is newer than the running version ("0.15.x" reads as equal), and publish
    // overwrites the manifest each round.
    for (const char* version : {"0.15.0", "0.14.9", "0.15.x"}) {
        publish(release(version));
        const auto r = check();
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_FALSE(r->has_value()) << version;
    }
    // Three checks make three manifest requests and no installer request, since nothing is
    // downloaded when nothing is offered.
    EXPECT_EQ(server_->paths(), (std::vector<std::string>(3, "/updates/latest.json")));
    EXPECT_TRUE(app_.events.empty());
    EXPECT_FALSE(pending_update());
    // A check that finds nothing writes no line to the share log.
    EXPECT_EQ(share_log_text(), "");
}

TEST_F(UpdateFlow, UpdateFoundVerifiedAndAnsweredAgainWithoutNetwork) {
    publish(release("0.16.0", "the installer"));
    const auto first = check();
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(first->has_value());
    // The answer carries the version and notes taken from the signed manifest.
    EXPECT_EQ(**first, (UpdateInfo{"0.16.0", "Что нового"}));
    EXPECT_EQ(read_text(dir() / "setup.exe"), "the installer");
    EXPECT_EQ(server_->paths(), (std::vector<std::string>{"/updates/latest.json", "/updates/setup.exe"}));
    // The line follows a UTC timestamp, so only its tail is matched.
    EXPECT_NE(share_log_text().find("UTC  обновление 0.16.0 скачано и проверено\n"), std::string::npos);

    // With an update pending, the second check answers from the slot.
    const auto second = check();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(**second, (UpdateInfo{"0.16.0", "Что нового"}));
    EXPECT_EQ(server_->paths().size(), 2u);  // no network for the second check

    // The event fires once, on the first check only, even though the second check also reports the
    // update.
    const auto ready = app_.events_named("update_ready");
    ASSERT_EQ(ready.size(), 1u);
    // The payload holds only version and notes, in that order, the same JSON that update_info_json
    // builds.
    EXPECT_EQ(ready[0].payload.dump(), R"({"version":"0.16.0","notes":"Что нового"})");
    EXPECT_EQ(pending_update(), (UpdateInfo{"0.16.0", "Что нового"}));
    EXPECT_EQ(update_info_json(pending_update()).dump(), R"({"version":"0.16.0","notes":"Что нового"})");
}

TEST_F(UpdateFlow, BadSignatureIsRefusedAndLogged) {
    ManifestSpec spec = release("0.16.0");
    publish(spec);
    // The same manifest with its version changed after signing.
    std::string text = read_text(root_ / "updates/latest.json");
    // Only the version text changes after signing, so the signature no longer covers these bytes.
    text.replace(text.find("0.16.0"), 6, "0.17.0");
    write_text(root_ / "updates/latest.json", text);
    const auto r = check();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "подпись обновления не сходится — обновление отклонено");
    // The log names the version as read from the altered manifest.
    EXPECT_NE(share_log_text().find("UTC  обновление 0.17.0: подпись не сходится — отклонено\n"), std::string::npos);
    // The check refuses before it ever requests the installer.
    EXPECT_EQ(server_->paths(), (std::vector<std::string>{"/updates/latest.json"}));
    EXPECT_FALSE(pending_update());
}

TEST_F(UpdateFlow, WrongDigestOrSizeIsNeverWritten) {
    struct Case {
        std::string sha256;
        std::uint64_t size;
    };
    const std::string other_digest = testing::sha256_hex(bytes_of("something else"));
    // The defects are a digest of other bytes, an empty digest with size 16, and the right digest
    // with its last character changed to "A". Each reports a hash mismatch and leaves nothing
    // behind.
    for (const Case& c : {Case{other_digest, 0}, Case{"", 16},
                          Case{testing::sha256_hex(bytes_of("installer bytes")).substr(0, 63) + "A", 0}}) {
        ManifestSpec spec = release("0.16.0");
        spec.sha256 = c.sha256;
        spec.size = c.size;
        publish(spec);
        const auto r = check();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "установщик обновления повреждён (хеш не совпал)");
        EXPECT_FALSE(fs::exists(dir() / "setup.exe"));
        EXPECT_FALSE(pending_update());
    }
    // An upper-case digest of the right bytes never matches either.
    ManifestSpec upper = release("0.16.0");
    // This starts from the exact digest of the served bytes, so case is the only difference.
    upper.sha256 = testing::sha256_hex(upper.installer);
    for (auto& ch : upper.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    publish(upper);
    EXPECT_EQ(check().error(), "установщик обновления повреждён (хеш не совпал)");
}

// The signed size bounds the download: a server that sends more is refused as soon as the bytes
// beyond it arrive, whatever it announces (or an endless body), and nothing is kept.
TEST_F(UpdateFlow, BodyLongerThanTheSignedSizeIsRefusedAndNothingKept) {
    // The installer is 15 bytes; longer is 16, one byte past the signed size.
    const std::string installer = "installer bytes";
    const std::string longer = installer + "!";
    struct Case {
        const char* name;
        std::string response;
        const char* suffix;  // ".raw": sent as it is; ".endless": followed by zeros without end
    };
    // Each case delivers the extra byte another way: Content-Length 16, a body read to connection
    // close, a second chunk, or an endless stream.
    const Case cases[] = {
        {"announced longer", "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n" + longer, ".raw"},
        {"read to the end", "HTTP/1.1 200 OK\r\n\r\n" + longer, ".raw"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nf\r\n" + installer + "\r\n1\r\n!\r\n0\r\n\r\n",
         ".raw"},
        {"endless", "HTTP/1.1 200 OK\r\n\r\n" + installer, ".endless"},
        {"endless chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffff\r\n", ".endless"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the manifest is published, so the installer request is answered from the suffixed
        // file written below.
        publish(release("0.16.0", installer), "", false);
        // Both variants are cleared so only this case's response is served.
        fs::remove_all(root_ / "updates/setup.exe.raw");
        fs::remove_all(root_ / "updates/setup.exe.endless");
        write_text(root_ / "updates" / (std::string("setup.exe") + c.suffix), c.response);
        const auto r = check();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "установщик обновления повреждён (хеш не совпал)");
        // A refused body leaves neither the installer nor a partial download in the update folder.
        EXPECT_TRUE(fs::is_empty(dir())) << "no installer and no partial file";
        EXPECT_FALSE(pending_update());
    }

    // Content-Length cuts what follows it: exactly the signed bytes are taken.
    fs::remove(root_ / "updates/setup.exe.endless");
    // A declared length of 15 matches the signed size, so the sixteenth byte after it is never
    // taken and the download verifies.
    write_text(root_ / "updates/setup.exe.raw", "HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n" + longer);
    ASSERT_TRUE(check().ok());
    EXPECT_EQ(read_text(dir() / "setup.exe"), installer);
}

TEST_F(UpdateFlow, FileNamesAreCheckedAfterTheSignature) {
    // Each name is correctly signed yet refused as a corrupt manifest: parent path, backslash,
    // upper-case extension, no dot, absolute path.
    for (const char* name : {"../setup.exe", "sub\\setup.exe", "setup.EXE", "exe", "/etc/x.exe"}) {
        ManifestSpec spec = release("0.16.0");
        spec.file = name;
        publish(spec, "", false);
        const auto r = check();
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error(), "манифест обновления повреждён") << name;
    }
    // A forged manifest with a bad name is refused for its signature.
    ManifestSpec forged = release("0.16.0");
    forged.file = "../setup.exe";
    publish(forged, "", false);
    std::string text = read_text(root_ / "updates/latest.json");
    // This overwrites the first four characters of the sig value so the signature fails.
    text.replace(text.find("\"sig\":\"") + 7, 4, "AAAA");
    write_text(root_ / "updates/latest.json", text);
    // The signature error comes back, not the name error, because names are judged only once the
    // signature holds.
    EXPECT_EQ(check().error(), "подпись обновления не сходится — обновление отклонено");
    // The bare name ".exe" is accepted.
    ManifestSpec bare = release("0.16.0");
    // An empty stem with just the extension passes the name check, and the file is downloaded
    // under that name.
    bare.file = ".exe";
    publish(bare);
    const auto r = check();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(fs::exists(dir() / ".exe"));
    EXPECT_EQ(server_->paths().back(), "/updates/.exe");
}

TEST_F(UpdateFlow, ChannelPaths) {
    struct Case {
        const char* channel;  // null: unset
        const char* path;
    };
    // Letters and digits select a subfolder; a hyphen, an empty value, a path or an unset variable
    // falls back to the default manifest path.
    for (const Case& c : {Case{"beta", "/updates/beta/latest.json"}, Case{"Beta7", "/updates/Beta7/latest.json"},
                          Case{"beta-2", "/updates/latest.json"}, Case{"", "/updates/latest.json"},
                          Case{"../x", "/updates/latest.json"}, Case{nullptr, "/updates/latest.json"}}) {
        if (c.channel) ::setenv("QUORL_UPDATE_CHANNEL", c.channel, 1);
        else ::unsetenv("QUORL_UPDATE_CHANNEL");
        (void)check();
        // Only the request path matters here; nothing is published, so the check's own result is
        // ignored.
        EXPECT_EQ(server_->paths().back(), c.path) << (c.channel ? c.channel : "unset");
    }
    // The installer comes from the channel's folder too.
    ::setenv("QUORL_UPDATE_CHANNEL", "beta", 1);
    // Published under updates/beta, so the installer request goes to that folder too.
    publish(release("0.16.0"), "beta");
    ASSERT_TRUE(check().ok());
    EXPECT_EQ(server_->paths().back(), "/updates/beta/setup.exe");
}

TEST_F(UpdateFlow, MatchingFileIsReusedAndAStaleOneReplaced) {
    publish(release("0.16.0", "fresh installer"));
    // This file already holds exactly the signed installer bytes.
    write_text(dir() / "setup.exe", "fresh installer");
    ASSERT_TRUE(check().ok());
    // Matching bytes are reused, so no installer request is made.
    EXPECT_EQ(server_->paths(), (std::vector<std::string>{"/updates/latest.json"}));

    (void)take_pending_update();
    // With the slot emptied the next check runs in full; the differing file is downloaded again
    // and replaced.
    write_text(dir() / "setup.exe", "stale installer");
    ASSERT_TRUE(check().ok());
    EXPECT_EQ(server_->paths().back(), "/updates/setup.exe");
    EXPECT_EQ(read_text(dir() / "setup.exe"), "fresh installer");
}

TEST_F(UpdateFlow, DryRunInstallWritesDryrunTxtAndKeepsRunning) {
    publish(release("0.16.0"));
    ASSERT_TRUE(check().ok());
    ::setenv("QUORL_UPDATE_DRYRUN", "", 1);
    int quits = 0;
    std::optional<bool> installed_at_stop;  // the share goes down before the installer starts
    auto stop_share = [&]() -> boost::asio::awaitable<void> {
        // This records, at the moment the share stops, whether dryrun.txt existed yet.
        installed_at_stop = fs::exists(dir() / "dryrun.txt");
        co_return;
    };
    // The dry-run install answers with a JSON null and never calls the quit callback.
    const auto answer = block_on(update_install(stop_share, [&] { ++quits; }));
    ASSERT_TRUE(answer.ok()) << answer.error();
    // False proves the share stopped before the dry-run file was written.
    EXPECT_EQ(installed_at_stop, false);
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(quits, 0);
    // Instead of starting the installer, the dry run writes the version and the restart mode.
    EXPECT_EQ(read_text(dir() / "dryrun.txt"), "0.16.0 restart");
    EXPECT_FALSE(pending_update());
    // The slot is empty: the next check fetches the manifest again and reuses the file.
    ASSERT_TRUE(check().ok());
    // The last request is the manifest, so the kept setup.exe satisfied the check without a
    // download.
    EXPECT_EQ(server_->paths().back(), "/updates/latest.json");
}

TEST_F(UpdateFlow, InstallWithoutPendingUpdate) {
    int quits = 0;
    const auto answer = block_on(update_install(no_share, [&] { ++quits; }));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "обновление не скачано");
    EXPECT_EQ(quits, 0);
    // The synchronous quiet install reports the same missing-update error.
    EXPECT_EQ(install_update(InstallMode::quiet).error(), "обновление не скачано");
}

TEST_F(UpdateFlow, InstallStartsTheInstallerInRestartModeAndQuits) {
    publish(release("0.16.0", recording_installer));
    ASSERT_TRUE(check().ok());
    ::setenv("TMPDIR", "/users/own/tmp", 1);
    int quits = 0;
    // TMPDIR is set only around the install, to see what the installer receives as
    // QUORL_USER_TMPDIR.
    const auto answer = block_on(update_install(no_share, [&] { ++quits; }));
    ::unsetenv("TMPDIR");
    ASSERT_TRUE(answer.ok()) << answer.error();
    // The installer had said that it runs by the time the program quits.
    EXPECT_EQ(quits, 1);
    // Restart mode passes /P /UPDATE /R, one argument per line as the script writes them.
    EXPECT_EQ(read_text(dir() / "setup.exe.args"), "/P\n/UPDATE\n/R\n");
    EXPECT_FALSE(pending_update());
    // It unpacked into a private folder of the update's own, not the shared /tmp.
    EXPECT_EQ(read_text(dir() / "setup.exe.env"),
              "TMPDIR=" + (dir() / "unpack").string() + "\nQUORL_USER_TMPDIR=/users/own/tmp\n");
    struct stat st {};
    // lstat does not follow a symlink, so this checks the folder itself: a real directory with
    // mode exactly 0700.
    ASSERT_EQ(::lstat((dir() / "unpack").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// The program quits only on the installer's word: an installer that ends without it, or keeps
// silent, leaves the program up with the reason; the downloaded file stays for the next try.
TEST_F(UpdateFlow, InstallerThatNeverSaysItRunsLeavesTheProgramUp) {
    struct Case {
        std::string installer;
        std::chrono::milliseconds timeout;
        std::string text;
    };
    // The two exit scripts never write to the ready descriptor, whatever their status. The
    // sleeping one stays silent past a 300 ms timeout.
    for (const Case& c : {Case{"#!/bin/sh\nexit 0\n", installer_ready_timeout, "установщик завершился, не начав установку"},
                          Case{"#!/bin/sh\nexit 1\n", installer_ready_timeout, "установщик завершился, не начав установку"},
                          Case{"#!/bin/sh\nsleep 3\n", 300ms, "установщик не сообщил о начале установки"}}) {
        publish(release("0.16.0", c.installer));
        ASSERT_TRUE(check().ok());
        int quits = 0;
        // The timeout is passed explicitly, so the silent case fails in 300 ms instead of the
        // default wait.
        const auto answer = block_on(update_install(no_share, [&] { ++quits; }, c.timeout));
        ASSERT_FALSE(answer.ok()) << c.installer;
        EXPECT_EQ(answer.error(), "не удалось запустить установщик: " + c.text);
        EXPECT_EQ(quits, 0);
        EXPECT_FALSE(pending_update());
        // Requests are counted so the re-check can be shown to fetch only the manifest.
        const auto paths_before = server_->paths().size();
        ASSERT_TRUE(check().ok());
        EXPECT_TRUE(pending_update()) << "offered again";
        // One more request, the manifest, shows the kept installer still matches.
        EXPECT_EQ(server_->paths().size(), paths_before + 1) << "from the file already there";
        (void)take_pending_update();
    }
}

// The unpack folder must be the user's own real folder with mode 0700; anything else there has
// been put there by someone, and no installer starts.
TEST_F(UpdateFlow, UnpackFolderThatIsNotPrivateIsRefused) {
    // Each case plants something at unpack before installing; the install must refuse and the
    // recording installer must never run.
    const fs::path unpack = dir() / "unpack";
    const fs::path elsewhere = fresh_dir("quorl-update-elsewhere");
    ::chmod(elsewhere.c_str(), 0700);
    struct Case {
        std::function<void()> make;
        std::string text;
    };
    // Each case has its own error text: a symlink to a private folder, a plain file, and a folder
    // with mode 0755.
    std::vector<Case> cases = {
        {[&] { fs::create_directory_symlink(elsewhere, unpack); }, unpack.string() + " — символическая ссылка, а не папка"},
        {[&] { write_text(unpack, ""); }, unpack.string() + " — не папка"},
        {[&] { fs::create_directory(unpack); ::chmod(unpack.c_str(), 0755); }, "у папки " + unpack.string() + " права 0755 вместо 0700"},
    };
    // Only root can hand the folder to another owner, so that case is added only when running as
    // root.
    if (::geteuid() == 0)
        cases.push_back({[&] { fs::create_directory(unpack, elsewhere); (void)!::chown(unpack.c_str(), 65534, 65534); },
                         "папка " + unpack.string() + " принадлежит другому пользователю"});
    for (const Case& c : cases) {
        publish(release("0.16.0", recording_installer));
        ASSERT_TRUE(check().ok());
        // This clears what the check or an earlier case left at unpack, so only this case's object
        // is there.
        fs::remove_all(unpack);
        c.make();
        int quits = 0;
        const auto answer = block_on(update_install(no_share, [&] { ++quits; }));
        ASSERT_FALSE(answer.ok()) << c.text;
        EXPECT_EQ(answer.error(), "не удалось запустить установщик: " + c.text);
        EXPECT_EQ(quits, 0);
        // The missing args file proves the installer never ran.
        EXPECT_FALSE(fs::exists(dir() / "setup.exe.args"));
        fs::remove_all(unpack);
    }
}

TEST_F(UpdateFlow, TrayQuitInstallsInQuietMode) {
    install_pending_update_quietly();  // nothing pending: nothing happens
    publish(release("0.16.0", recording_installer));
    ASSERT_TRUE(check().ok());
    // The install runs detached, so the test polls for the args file instead of awaiting a result.
    install_pending_update_quietly();
    ASSERT_TRUE(eventually([&] { return fs::exists(dir() / "setup.exe.args"); }));
    // Quiet mode passes /S /UPDATE, without the restart flag.
    EXPECT_EQ(read_text(dir() / "setup.exe.args"), "/S\n/UPDATE\n");
    EXPECT_FALSE(pending_update());
}

TEST_F(UpdateFlow, InstallerThatCannotStart) {
    // Plain text with no interpreter line cannot be executed, so the system's error text ends the
    // message.
    publish(release("0.16.0", "not a program"));
    ASSERT_TRUE(check().ok());
    int quits = 0;
    const auto answer = block_on(update_install(no_share, [&] { ++quits; }));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "не удалось запустить установщик: Exec format error");
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(pending_update());
}

TEST_F(UpdateFlow, SaveFailureIsReported) {
    publish(release("0.16.0"));
    // The folder blocks the write, so the OS error for it is appended to the save message.
    fs::create_directories(dir() / "setup.exe");  // a folder stands where the installer goes
    const auto r = check();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "не удалось сохранить обновление: Is a directory");
    EXPECT_FALSE(pending_update());
    // The one entry left is the blocking setup.exe folder itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);  // no partial file left
}

TEST_F(UpdateFlow, ConcurrentChecksRunOneAtATime) {
    publish(release("0.16.0"));
    std::vector<std::thread> callers;
    // Placeholders, each overwritten by its own thread's check before join returns.
    std::vector<Result<std::optional<UpdateInfo>>> results(4, fail(""));
    // Four threads start checks together against the same published release.
    for (int i = 0; i < 4; ++i) callers.emplace_back([&, i] { results[i] = check(); });
    for (auto& c : callers) c.join();
    for (const auto& r : results) {
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(**r, (UpdateInfo{"0.16.0", "Что нового"}));
    }
    // One download, one event: the waiting checks answered the pending update.
    EXPECT_EQ(server_->paths(), (std::vector<std::string>{"/updates/latest.json", "/updates/setup.exe"}));
    // Only one of the four checks raised update_ready.
    EXPECT_EQ(app_.events_named("update_ready").size(), 1u);
}

// The task's app handle must outlive it (it sleeps in the background until the process ends).
FakeAppHandle& task_app() {
    // Allocated once and never deleted, so the spawned task can still use it after the test ends.
    static FakeAppHandle* app = new FakeAppHandle();
    return *app;
}

TEST_F(UpdateFlow, TaskClearsTheFolderThenChecks) {
    write_text(dir() / "old-setup.exe", "old");
    write_text(dir() / "notes.txt", "x");
    fs::create_directories(dir() / "keep");
    publish(release("0.16.0"));
    UpdateTaskTimings quick;
    // The first check runs at once, and the hour interval keeps a second one out of the test.
    quick.first_check = 0ms;
    quick.interval = 1h;
    // Spawned and not awaited, so the test polls for the task's effects.
    runtime::spawn(update_task(task_app(), quick));
    ASSERT_TRUE(eventually([] { return pending_update().has_value(); }));
    // Files at the top of the update folder are removed before the check, while the subfolder is
    // kept.
    EXPECT_FALSE(fs::exists(dir() / "old-setup.exe"));
    EXPECT_FALSE(fs::exists(dir() / "notes.txt"));
    EXPECT_TRUE(fs::is_directory(dir() / "keep"));
    EXPECT_EQ(task_app().events_named("update_ready").size(), 1u);
}

TEST_F(UpdateFlow, TaskLogsAFailedCheck) {
    server_.reset();  // nothing answers at the endpoint any more
    UpdateTaskTimings quick;
    quick.first_check = 0ms;
    quick.interval = 1h;
    runtime::spawn(update_task(task_app(), quick));
    // A failed background check reaches no caller; it appears only as this share log line.
    ASSERT_TRUE(eventually([] { return share_log_text().find("UTC  проверка обновлений: нет связи с сервером\n") != std::string::npos; }));
}

}  // namespace
}  // namespace quorl::update

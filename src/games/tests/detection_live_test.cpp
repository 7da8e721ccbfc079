// Detection of real processes through this machine's /proc.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "games/clock.h"
#include "games/detection.h"
#include "games/unicode_case.h"
#include "platform/app_handle/fake_app_handle.h"
#include "platform/steam/fake_steam_registry.h"
#include "test_support/test_home.h"

namespace quorl::games {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A real process: /bin/sleep run from a copy named `image` (or under a Windows-style first
// argument, as Wine shows its programs).
class GameProcess {
public:
    // Copies /bin/sleep to the image path so the process image carries that name, then forks. The
    // child runs the copy for 60 seconds with the given first argument.
    GameProcess(const fs::path& image, const std::string& argv0) {
        fs::copy_file("/bin/sleep", image, fs::copy_options::overwrite_existing);
        pid_ = fork();
        if (pid_ == 0) {
            execl(image.c_str(), argv0.c_str(), "60", static_cast<char*>(nullptr));
            // Reached only when execl fails; _exit skips the exit handlers that the forked copy of
            // the test process would otherwise run.
            _exit(127);
        }
        // The start time is taken in the parent right after fork, and the detected start time is
        // compared with it.
        started_ms_ = unix_time_ms();
    }
    ~GameProcess() {
        // SIGKILL ends the sleep at once, and waitpid reaps the child so no zombie is left.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    std::int64_t started_ms() const { return started_ms_; }

private:
    pid_t pid_ = -1;
    std::int64_t started_ms_ = 0;
};

// Runs passes "11 seconds later" than now until the activity shows up (the child needs a moment
// to replace its image after fork).
std::optional<GameActivity> detect_soon(GamesContext& ctx, AppHandle& app) {
    // Runs up to 200 passes about 10 ms apart. Each pass gets a wall-clock time 11000 ms ahead,
    // while its monotonic time is current.
    for (int i = 0; i < 200; ++i) {
        detection_pass(ctx, app, PassTime{unix_time_ms() + 11000, monotonic_now()});
        std::lock_guard l(ctx.cells.mu);
        // current is read under the cells' lock and copied out.
        if (ctx.cells.state.current) return ctx.cells.state.current;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

TEST(DetectionLive, CustomGameIsFoundThroughProc) {
    test_support::TestHome home;
    steam::FakeSteamRegistry registry;
    FakeAppHandle app;
    // The window source is empty, so the game can be found only through the process list.
    GamesContext ctx(proc::system_processes(), registry, [] { return std::vector<TopLevelWindow>{}; });
    const fs::path image = home.home() / "QuorlTestGame.exe";
    {
        GamesSettings s;
        // The custom entry's path is the lower-cased image path, because process paths are lowered
        // before they are compared.
        s.custom = {{"quorltestgame.exe", std::string(unicode_lower(image.string())), "Test game"}};
        std::lock_guard l(ctx.cells.mu);
        ctx.cells.state.settings = s;
    }
    GameProcess game(image, image.string());
    auto a = detect_soon(ctx, app);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->key, "custom:quorltestgame.exe");
    EXPECT_EQ(a->name, "Test game");
    // The detected start must lie within two seconds of the fork.
    EXPECT_NEAR(static_cast<double>(a->started_at), static_cast<double>(game.started_ms()), 2000.0);
    // Exactly one activity event is sent, by the pass that found the game.
    ASSERT_EQ(app.events_named("game-activity").size(), 1u);
}

TEST(DetectionLive, WindowsGameUnderWineIsFoundByItsExe) {
    test_support::TestHome home;
    steam::FakeSteamRegistry registry;
    FakeAppHandle app;
    GamesContext ctx(proc::system_processes(), registry, [] { return std::vector<TopLevelWindow>{}; });
    {
        std::lock_guard l(ctx.cells.mu);
        ctx.cells.state.catalog = {{570570, "Fake Dota", {"fakedota2.exe"}, std::string("\\dota 2 beta\\"), std::nullopt}};
    }
    // The image file is named wine64-preloader, so a match can only come from the Windows-style
    // first argument. Its lower-cased file name and folder meet the catalog's executable and path
    // hint.
    GameProcess game(home.home() / "wine64-preloader",
                     "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Dota 2 Beta\\game\\bin\\win64\\FakeDota2.exe");
    auto a = detect_soon(ctx, app);
    ASSERT_TRUE(a);
    // A catalog match is keyed "game:" followed by the catalog id.
    EXPECT_EQ(a->key, "game:570570");
    EXPECT_EQ(a->source, "detected");
}

}  // namespace
}  // namespace quorl::games

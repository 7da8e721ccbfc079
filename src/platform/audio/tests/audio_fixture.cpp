/*
 * Test fixtures for capture: they start a private PulseAudio server, write raw stereo tones, play
 * them with pacat from processes inside or outside the test's process tree, and measure how loud a
 * tone is in captured sound. Commands run through posix_spawnp, and their output is gathered
 * through pipes. Waits poll a condition every 20 ms up to a limit. A TonePlayer or PrivateServer
 * kills what it started when it is destroyed. An owner_with_child player has no player process
 * until play() is called.
 */
#include "audio_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "platform/proc/process_source.h"
#include "test_support/file_text.h"

// The process environment, which is copied into each child's environment after filtering.
extern char** environ;

namespace quorl::audio::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Starts argv[0] (searched in PATH) with its standard output (and error, when asked) into
// `out_fd` (none: inherited) and standard input from /dev/null, with the variables of `env_set`
// ("NAME=value") set and those named in `env_unset` removed; -1 when it cannot start.
pid_t spawn(std::vector<std::string> argv, int out_fd = -1, const std::vector<std::string>& env_set = {},
            const std::vector<std::string>& env_unset = {}, bool errors_too = false) {
    // These pointers point into argv's strings, so argv is taken by value and lives until the
    // spawn returns.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    // An inherited entry is dropped when its name (the text before '=') is set in env_set or named
    // in env_unset; with env_set {"HOME=/x"}, the inherited HOME goes and "HOME=/x" is appended
    // once.
    auto replaced = [&](std::string_view entry) {
        const std::string_view name = entry.substr(0, entry.find('='));
        auto same = [&](const std::string& e) { return std::string_view(e).substr(0, e.find('=')) == name; };
        return std::any_of(env_set.begin(), env_set.end(), same) || std::any_of(env_unset.begin(), env_unset.end(), [&](const std::string& n) { return n == name; });
    };
    for (char** e = environ; *e; ++e)
        if (!replaced(*e)) env_text.emplace_back(*e);
    env_text.insert(env_text.end(), env_set.begin(), env_set.end());
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard input from /dev/null, so a child never waits on the test's input.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    if (out_fd >= 0 && errors_too) posix_spawn_file_actions_adddup2(&fa, out_fd, 2);
    pid_t pid = -1;
    // A nonzero result means the child did not start; the -1 returned then tells callers so.
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Runs a command to its end and returns what it wrote to standard output.
std::string output_of(std::vector<std::string> argv, int* status = nullptr) {
    int fds[2];
    // Close-on-exec keeps extra copies of either end out of the child; only the copy made into its
    // standard output stays open there.
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = spawn(std::move(argv), fds[1]);
    // The parent's write end must be closed, or the read below would never see end of file.
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int st = 0;
    // When spawn failed, nothing held the write end, so the read loop ended at once with empty
    // output.
    if (pid > 0) waitpid(pid, &st, 0);
    // The raw waitpid status; it stays 0 when no child ran.
    if (status) *status = st;
    return out;
}

// The format, rate and channels match the layout that write_tone produces.
std::vector<std::string> pacat(const std::filesystem::path& tone, const std::optional<std::string>& server) {
    std::vector<std::string> argv{"pacat", "--playback", "--raw", "--format=s16le", "--rate=48000", "--channels=2",
                                  "--client-name=quorl-tone"};
    if (server) argv.push_back("--server=" + *server);
    argv.push_back(tone.string());
    return argv;
}

// Reads the leading decimal digits and stops at the first other character, so "4321\n" gives 4321;
// empty text, a leading non-digit or zero give nothing.
std::optional<pid_t> read_pid(std::string_view text) {
    pid_t v = 0;
    bool any = false;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
        any = true;
    }
    if (!any || v <= 0) return std::nullopt;
    return v;
}

// The condition is checked before the deadline on each turn, so it is tried at least once even
// with a zero limit.
bool wait_for(std::chrono::milliseconds limit, const auto& done) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

void write_tone(const std::filesystem::path& file, double hz, double amplitude, double seconds) {
    // Each frame is 4 bytes: the same 16-bit sample for left and right; for example, amplitude 0.5
    // at a peak gives lround(16383.5) = 16384.
    const auto frames = static_cast<std::size_t>(seconds * sample_rate);
    std::string bytes(frames * 4, '\0');
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / sample_rate);
        const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
        std::memcpy(&bytes[i * 4], &s, 2);
        std::memcpy(&bytes[i * 4 + 2], &s, 2);
    }
    test_support::write_text(file, bytes);
}

// pacat runs as the test's own child, so it sits in the test's process tree and is reaped when the
// player is destroyed.
std::unique_ptr<TonePlayer> TonePlayer::child(const std::filesystem::path& tone, const std::optional<std::string>& server) {
    std::unique_ptr<TonePlayer> p(new TonePlayer());
    p->pid_ = p->player_pid_ = spawn(pacat(tone, server));
    p->own_child_ = true;
    // On failure pid_ is -1, so destroying p here kills nothing.
    if (p->pid_ <= 0) return nullptr;
    return p;
}

std::unique_ptr<TonePlayer> TonePlayer::unrelated(const std::filesystem::path& tone, const std::optional<std::string>& server) {
    // The shell starts the player in a session of its own and ends at once, so the player is
    // adopted away from the test's process tree.
    std::vector<std::string> argv{"sh", "-c", "setsid \"$@\" >/dev/null 2>&1 </dev/null & echo $!", "sh"};
    auto player = pacat(tone, server);
    argv.insert(argv.end(), player.begin(), player.end());
    // The echo of $! is the shell's only output, and it is read as the player's id. The player's
    // output goes to /dev/null, so it does not keep the pipe open, and output_of returns when the
    // shell ends.
    auto pid = read_pid(output_of(std::move(argv)));
    if (!pid) return nullptr;
    std::unique_ptr<TonePlayer> p(new TonePlayer());
    p->pid_ = p->player_pid_ = *pid;
    return p;
}

std::unique_ptr<TonePlayer> TonePlayer::owner_with_child(const std::filesystem::path& tone,
                                                         const std::optional<std::string>& server) {
    std::unique_ptr<TonePlayer> p(new TonePlayer());
    // The go and child files live in this folder and pass signals between play() and the owner
    // shell.
    p->dir_.emplace("quorl-tone-owner");
    const std::string dir = p->dir_->path().string();
    // The owner waits for the go file, starts the player as its child, notes its id and stays.
    const std::string owner = "while [ ! -e '" + dir + "/go' ]; do sleep 0.02; done; \"$@\" & echo $! > '" + dir +
                              "/child.tmp'; mv '" + dir + "/child.tmp' '" + dir + "/child'; wait";
    // In the outer shell, $1 is the owner script, and the pacat arguments after it become the
    // owner's "$@"; "owner" is its $0.
    std::vector<std::string> argv{"sh", "-c",
                                  "s=$1; shift; setsid sh -c \"$s\" owner \"$@\" >/dev/null 2>&1 </dev/null & echo $!",
                                  "sh", owner};
    auto player = pacat(tone, server);
    argv.insert(argv.end(), player.begin(), player.end());
    auto pid = read_pid(output_of(std::move(argv)));
    if (!pid) return nullptr;
    // Only the owner's id is known here; player_pid_ stays unset until play() reads the child
    // file.
    p->pid_ = *pid;
    return p;
}

// Players from child() or unrelated() already have a player id, so for them this returns true at
// once.
bool TonePlayer::play() {
    if (player_pid_ > 0) return true;
    if (!dir_) return false;
    test_support::write_text(dir_->path() / "go", "");
    std::optional<pid_t> child;
    wait_for(std::chrono::seconds(5), [&] {
        // The owner writes child.tmp and then renames it, so this file only appears once it holds
        // the whole id; polling goes on until it parses as a number.
        child = read_pid(test_support::read_text(dir_->path() / "child"));
        return child.has_value();
    });
    if (!child) return false;
    player_pid_ = *child;
    return true;
}

TonePlayer::~TonePlayer() {
    if (pid_ <= 0) return;
    if (own_child_) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    } else {
        ::kill(-pid_, SIGKILL);  // its whole session's group: the owner and its player
    }
}

bool wait_until_playing(const std::vector<pid_t>& pids, std::chrono::milliseconds timeout,
                        const std::optional<std::string>& server) {
    return wait_for(timeout, [&] {
        std::vector<std::string> argv{"pactl"};
        if (server) argv.push_back("--server=" + *server);
        argv.insert(argv.end(), {"list", "sink-inputs"});
        const std::string listing = output_of(std::move(argv));
        for (pid_t pid : pids)
            if (listing.find("application.process.id = \"" + std::to_string(pid) + "\"") == std::string::npos)
                return false;
        return true;
    });
}

// The daemon runs with -n and loads only a native socket that allows anonymous clients and a
// float32 stereo null sink, so tests never touch the session's server. --exit-idle-time=-1 and
// --disallow-exit keep it running without clients.
std::unique_ptr<PrivateServer> PrivateServer::start() {
    std::unique_ptr<PrivateServer> s(new PrivateServer());
    s->dir_.emplace("quorl-pulse");
    const auto dir = s->dir_->path();
    std::filesystem::create_directories(dir / "run");
    std::filesystem::create_directories(dir / "home");
    chmod((dir / "run").c_str(), 0700);
    // This address points at the same socket path that the module's socket= argument names.
    s->server_ = "unix:" + (dir / "native").string();
    const int log = open((dir / "pulse.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // The log receives both output and errors, because errors_too is true.
    s->pid_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--disallow-exit",
                     "--use-pid-file=no",
                     "--load=module-native-protocol-unix auth-anonymous=1 socket=" + (dir / "native").string(),
                     "--load=module-null-sink sink_name=private_null rate=48000 channels=2 format=float32le"},
                    log,
                    {"XDG_RUNTIME_DIR=" + (dir / "run").string(), "HOME=" + (dir / "home").string(),
                     "XDG_CONFIG_HOME=" + (dir / "home").string(), "XDG_STATE_HOME=" + (dir / "home").string()},
                    // Off the session bus and the display: the session's own server holds their names.
                    {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY"}, true);
    // The child has its own copy of the log descriptor, so the parent closes its one.
    if (log >= 0) close(log);
    if (s->pid_ <= 0) return nullptr;
    auto audio = pulse_audio_system(s->server_, proc::system_processes());
    // Readiness is checked with the same probe used in production, 200 ms per try for up to 10 s;
    // on giving up, destroying s kills the daemon.
    if (!wait_for(std::chrono::seconds(10), [&] { return audio->server_answers(std::chrono::milliseconds(200)); }))
        return nullptr;
    return s;
}

PrivateServer::~PrivateServer() { kill(); }

void PrivateServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // Reset, so a second call or the destructor after an explicit kill does nothing.
    pid_ = -1;
}

Captured record(LoopbackCapture& capture, double seconds, double skip_seconds, std::chrono::milliseconds limit) {
    Captured c;
    // Counts are in samples, not frames: 1 s at 48000 Hz with 2 channels wants 96000 floats.
    const auto want = static_cast<std::size_t>(seconds * sample_rate) * channel_count;
    auto skip = static_cast<std::size_t>(skip_seconds * sample_rate) * channel_count;
    const auto deadline = Clock::now() + limit;
    std::vector<std::uint8_t> bytes;
    while (c.samples.size() < want && Clock::now() < deadline) {
        bytes.clear();
        // Each read waits up to 100 ms; a failed read is stored and ends recording, while an
        // expired deadline leaves fewer samples than wanted.
        if (auto r = capture.read(bytes, std::chrono::milliseconds(100)); !r) {
            c.failure = r.error();
            break;
        }
        const std::size_t n = bytes.size() / sizeof(float);
        // The skip spans reads: with 960 samples to skip and a first read of 600, nothing is kept
        // and the next 360 samples are dropped later.
        std::size_t from = std::min(skip, n);
        skip -= from;
        const std::size_t at = c.samples.size();
        c.samples.resize(at + n - from);
        std::memcpy(c.samples.data() + at, bytes.data() + from * sizeof(float), (n - from) * sizeof(float));
    }
    // A read can run past the target, so the extra samples are cut off.
    if (c.samples.size() > want) c.samples.resize(want);
    return c;
}

// A Goertzel filter over the first channel only (every channel_count-th sample). It returns the
// amplitude of the hz component, so a sine of amplitude A at exactly hz over whole periods gives
// about A.
double tone_level(const std::vector<float>& interleaved, double hz) {
    const std::size_t n = interleaved.size() / channel_count;
    if (n == 0) return 0.0;
    const double k = 2.0 * std::cos(2.0 * M_PI * hz / sample_rate);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s0 = interleaved[i * channel_count] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    // Rounding can make the power slightly negative, so it is clamped to zero before the square
    // root.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n);
}

}  // namespace quorl::audio::testing

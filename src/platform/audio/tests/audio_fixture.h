// Helpers for tests and benchmarks on a real PulseAudio server: sine tone players (pacat) started
// inside or outside the test's own process tree, a private server that a test may kill, and the
// level of one frequency in captured sound.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio_system.h"
#include "test_support/temp_dir.h"

namespace quorl::audio::testing {

// A raw 16-bit stereo 48 kHz file holding a sine of `hz` at `amplitude` (0..1) for `seconds`.
void write_tone(const std::filesystem::path& file, double hz, double amplitude, double seconds);

// One pacat process playing a tone file to the server (the session's own when none).
class TonePlayer {
public:
    // A child of the test process: inside the test's process tree.
    static std::unique_ptr<TonePlayer> child(const std::filesystem::path& tone, const std::optional<std::string>& server = {});
    // A program of its own: in a session of its own and adopted away from the test's process tree.
    static std::unique_ptr<TonePlayer> unrelated(const std::filesystem::path& tone, const std::optional<std::string>& server = {});
    // A program outside the test's process tree (like a window's owner) that plays through a
    // child process of its own; the child starts once play() is called.
    static std::unique_ptr<TonePlayer> owner_with_child(const std::filesystem::path& tone,
                                                          const std::optional<std::string>& server = {});

    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;
    ~TonePlayer();

    // The owner's process (for the others: the player's own).
    pid_t pid() const { return pid_; }
    // Lets an owner start its playing child; waits until that child is known. False when it did
    // not come up.
    bool play();
    // The pacat process (known for an owner once play() returned true).
    pid_t player_pid() const { return player_pid_; }

private:
    TonePlayer() = default;
    pid_t pid_ = -1;
    pid_t player_pid_ = -1;
    bool own_child_ = false;  // waited for on the way out; the others live in a group of their own
    std::optional<test_support::TempDir> dir_;
};

// True once the server plays a stream of each of these processes; false after `timeout`.
bool wait_until_playing(const std::vector<pid_t>& pids, std::chrono::milliseconds timeout,
                        const std::optional<std::string>& server = {});

// A PulseAudio server of the test's own with a null sink, reachable at server(); stopped (killed)
// when the object goes or by kill().
class PrivateServer {
public:
    static std::unique_ptr<PrivateServer> start();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;
    ~PrivateServer();

    const std::string& server() const { return server_; }
    void kill();

private:
    PrivateServer() = default;
    pid_t pid_ = -1;
    std::optional<test_support::TempDir> dir_;
    std::string server_;
};

// Reads a capture until `seconds` of sound have come (after skipping `skip_seconds`) or the time
// limit passes; the samples as floats (interleaved stereo).
struct Captured {
    std::vector<float> samples;
    std::optional<std::string> failure;
};
Captured record(LoopbackCapture& capture, double seconds, double skip_seconds = 0.3,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// The amplitude (0..1) of the sine of `hz` in the left channel (Goertzel).
double tone_level(const std::vector<float>& interleaved, double hz);

}  // namespace quorl::audio::testing

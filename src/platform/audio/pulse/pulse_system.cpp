// The audio facility on a PulseAudio server.
#include <utility>

#include "platform/audio/audio_system.h"
#include "platform/audio/pulse/pulse_capture.h"
#include "platform/proc/process_source.h"

namespace quorl::audio {
namespace {

// How long a capture waits for the server to connect and list what plays.
constexpr std::chrono::seconds capture_start_limit{5};

// Passes probes and capture starts on to the PulseAudio functions with the server address it was
// built with; with no address they use the session's own server.
class PulseAudioSystem final : public AudioSystem {
public:
    PulseAudioSystem(std::optional<std::string> server, proc::ProcessSource& processes)
        : server_(std::move(server)), processes_(processes) {}

    bool server_answers(std::chrono::milliseconds timeout) override { return pulse::probe_server(server_, timeout); }

    Result<std::unique_ptr<LoopbackCapture>> start_loopback(LoopbackTarget target) override {
        // Every capture gets the fixed five-second start limit, not a timeout chosen by the
        // caller.
        return pulse::start_capture(server_, target, processes_, capture_start_limit);
    }

private:
    const std::optional<std::string> server_;
    // Held by reference, so the process source must outlive this object.
    proc::ProcessSource& processes_;
};

}  // namespace

std::unique_ptr<AudioSystem> pulse_audio_system(std::optional<std::string> server, proc::ProcessSource& processes) {
    return std::make_unique<PulseAudioSystem>(std::move(server), processes);
}

AudioSystem& system_audio() {
    // Built on the first call, with the session's own server, and released from its owner so it is
    // never destroyed; the language makes this first initialisation happen once even when threads
    // race.
    static AudioSystem* const audio = pulse_audio_system(std::nullopt, proc::system_processes()).release();
    return *audio;
}

}  // namespace quorl::audio

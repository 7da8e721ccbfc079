/*
 * Decides whether a playing stream is captured: include_tree takes only streams whose process is
 * in the target's tree, and exclude_tree takes every other stream, including streams with no known
 * process.
 */
#include "platform/audio/audio_system.h"
#include "platform/proc/process_source.h"

namespace quorl::audio {

bool captures_stream(const LoopbackTarget& target, std::optional<std::uint32_t> stream_pid,
                     proc::ProcessSource& processes) {
    switch (target.mode) {
    case LoopbackMode::include_tree:
        return stream_pid && proc::in_process_tree(processes, target.pid, *stream_pid);
    case LoopbackMode::exclude_tree:
        return !stream_pid || !proc::in_process_tree(processes, target.pid, *stream_pid);
    }
    return false;
}

}  // namespace quorl::audio

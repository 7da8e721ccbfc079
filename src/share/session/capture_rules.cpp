// The bitrate rules and the texts of the thread's report lines.
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "share/session/capture_run.h"

namespace quorl::share {

// A kbps of 0 becomes 300. The kbit/s ceiling is capped at 4294967, so that kbps × 1000 fits in 32
// bits. The floor is 300000 unless the ceiling is lower. For kbps 200 all three fields give 200,
// 200000 and 200000.
BitrateBounds bitrate_bounds(std::uint32_t kbps) {
    BitrateBounds b;
    // Without a ceiling the share would be asked to send nothing at all: 0 reads as the floor.
    b.kbps = std::min<std::uint32_t>(kbps == 0 ? 300 : kbps, std::numeric_limits<std::uint32_t>::max() / 1000);
    const std::uint64_t bps = static_cast<std::uint64_t>(kbps == 0 ? 300 : kbps) * 1000;
    b.max_bps = static_cast<std::uint32_t>(std::min<std::uint64_t>(bps, std::numeric_limits<std::uint32_t>::max()));
    b.floor_bps = std::min<std::uint32_t>(b.max_bps, 300000);
    return b;
}

// A value under the floor is raised to 300000 and then capped. With kbps 200, a target of 50000
// gives 300000 and then 200000. With kbps 2000, a target of 5000000 gives 2000000.
std::uint32_t bounded_target(std::uint64_t target, const BitrateBounds& bounds) {
    auto t = static_cast<std::uint32_t>(target);  // its low 32 bits
    if (t < bounds.floor_bps) t = 300000;
    return std::min(t, bounds.max_bps);
}

// The 5 % is taken of the current rate. With current 1000000 and target 1040000 the difference is
// 40000, which is not over 50000, so the result is false. When current is 0, any other target
// gives true.
bool bitrate_change_worth_it(std::uint32_t target, std::uint32_t current) {
    const double diff = target > current ? double(target - current) : double(current - target);
    return diff > 0.05 * current;
}

namespace capture {

std::string ten_second_line(const LoopCounters& c, std::optional<Duration> key_latency,
                            std::optional<std::uint32_t> bitrate) {
    std::string latency;
    if (key_latency)
        latency = ", последний ключевой через " +
                  std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(*key_latency).count()) + " мс";
    // The bitrate arrives in bit/s and is printed in kbit/s. The software path passes none, which
    // prints a dash.
    const std::string rate = bitrate ? std::to_string(*bitrate / 1000) + " кбит/с" : "—";
    return "10 с: кадров " + std::to_string(c.frames) + ", запросов ключевого " + std::to_string(c.key_requests) +
           ", ключевых " + std::to_string(c.key_frames) + latency + ", битрейт " + rate + ", ошибок " +
           std::to_string(c.errors);
}

std::string debug_line(const LoopCounters& c, Duration elapsed, std::uint32_t encoder_bitrate) {
    const double t = std::chrono::duration<double>(elapsed).count();
    const double processing_ms = std::chrono::duration<double, std::milli>(c.processing).count();
    char buf[256];
    // The rates are counts divided by the elapsed seconds. The processing time is averaged per
    // frame, dividing by at least 1 when no frame came.
    std::snprintf(buf, sizeof buf,
                  "[share] кадров %.1f/с, закодировано %.1f/с, обработка %.2f мс, битрейт кодировщика %" PRIu32
                  " кбит/с\n",
                  c.debug_frames / t, c.debug_delivered / t, processing_ms / std::max(c.debug_frames, 1u),
                  encoder_bitrate / 1000);
    return buf;
}

}  // namespace capture
}  // namespace quorl::share

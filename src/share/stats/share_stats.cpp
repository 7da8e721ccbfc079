/*
 * Formats outbound video statistics as text lines and runs a coroutine that writes them every 2
 * seconds for as long as the room exists. The task keeps only a weak pointer and locks it for one
 * pass at a time, so it holds the room only during a stats request and its writes.
 */
#include "share/stats/share_stats.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>

#include "platform/runtime/runtime.h"

namespace quorl::share_stats {

namespace asio = boost::asio;

std::string stats_line(const media::OutboundRtpStats& e) {
    char numbers[256];
    // %.0f rounds: 29.6 fps prints as 30, and 2499600 bps / 1000 prints as 2500. Output longer
    // than 255 bytes is truncated.
    std::snprintf(numbers, sizeof numbers, "%ux%u %.0ffps кадров %llu байт %llu цель %.0f кбит/с", e.frame_width,
                  e.frame_height, e.frames_per_second, static_cast<unsigned long long>(e.frames_encoded),
                  static_cast<unsigned long long>(e.bytes_sent), e.target_bitrate / 1000.0);
    return "[share] слой " + e.rid + " " + numbers + " энкодер " + e.encoder_implementation +
           " огр=" + e.quality_limitation_reason + "\n";
}

namespace {

asio::awaitable<void> share_stats_task(std::weak_ptr<media::Room> weak, std::function<void(const std::string&)> write) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!weak.expired()) {
        timer.expires_after(std::chrono::seconds(2));
        boost::system::error_code ignored;
        // The wait's error is dropped; whatever ends the wait, the next step is the check that the
        // room still exists.
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        auto room = weak.lock();
        // The room may have been released during the wait; then the task ends here.
        if (!room) break;
        auto stats = co_await room->video_stats();
        if (!stats) continue;  // no sender yet, or the request was dropped: next pass
        for (const auto& entry : *stats) write(stats_line(entry));
    }
}

}  // namespace

void spawn_share_stats(std::weak_ptr<media::Room> room, std::function<void(const std::string&)> write) {
    // An empty writer falls back to writing on standard error.
    if (!write) write = [](const std::string& line) { std::fputs(line.c_str(), stderr); };
    runtime::spawn(share_stats_task(std::move(room), std::move(write)));
}

}  // namespace quorl::share_stats

/*
 * Runs the polling capture loop for one window until stopped or the window disappears. Each tick
 * waits on the stop signal until the next deadline, then checks the window through the printer. It
 * prints the client area at an even-sided slot size and copies the pixels into the frame slot,
 * with the cursor drawn in.
 */
#include "share/legacy/window_thread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "share/legacy/cursor_draw.h"

namespace quorl::legacy {

void window_capture_thread(WindowCaptureContext c) {
    using Clock = desktop::CaptureClock;
    desktop::CaptureClock& clock = *c.clock;
    // The frame rate is clamped to at least 1, so 0 means one frame a second and there is no
    // division by zero; 30 gives about 33.3 ms.
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(c.fps, 1u)));
    bool slow_noted = false;
    auto next = clock.now();
    for (;;) {
        if (c.legacy_stop->is_set()) return;
        // Deadlines advance from the previous deadline rather than from the end of the work, so
        // the time a frame takes does not add drift.
        next += interval;
        if (next > clock.now()) {
            // A true answer means the stop was set during the wait.
            if (c.legacy_stop->sleep_until(clock, next)) return;
        } else {
            next = clock.now();  // late ticks are not made up
        }

        if (!c.printer->exists(c.window)) {
            c.window_gone();
            return;
        }
        // Skipping the write leaves the slot's last picture in place.
        if (c.printer->is_minimised(c.window)) continue;
        const auto client = c.printer->client_size(c.window);
        if (!client) continue;  // gone meanwhile: the next tick ends the share
        // Even sides of at least 2, as the encoders need them.
        const desktop::Size size = desktop::slot_size(client->width, client->height);

        const auto started = clock.now();
        auto printed = c.printer->print(c.window, size);
        if (!printed) continue;
        const auto origin = c.printer->client_origin(c.window);
        const auto cursor = c.printer->cursor();
        // The time covers the print, origin and cursor queries; only the first slow frame of a
        // thread is logged.
        const auto took = clock.now() - started;
        if (!slow_noted && took > interval) {
            char text[96];
            std::snprintf(text, sizeof text, "окно рисуется медленно: %.1f мс на кадр",
                          std::chrono::duration<double, std::milli>(took).count());
            c.log(text);
            slow_noted = true;
        }

        const desktop::ImageView& view = *printed;
        c.slot->write_with(size, [&](std::uint8_t* dst) {
            const std::size_t row = static_cast<std::size_t>(size.width) * 4;
            // Only the narrower of the two widths is copied. For a 10-pixel view in a 12-pixel
            // slot, 40 bytes are copied and 8 bytes are zeroed per row; rows below the view are
            // zeroed whole.
            const std::size_t copy = static_cast<std::size_t>(std::min(view.width, size.width)) * 4;
            for (std::uint32_t y = 0; y < size.height; ++y) {
                std::uint8_t* out = dst + y * row;
                if (y < view.height) {
                    std::memcpy(out, view.bgra + y * view.stride, copy);
                    std::memset(out + copy, 0, row - copy);
                } else {
                    std::memset(out, 0, row);
                }
            }
            // The cursor is drawn only when both the window origin and the cursor are known.
            if (origin && cursor) draw_cursor({dst, row, size.width, size.height}, origin->x, origin->y, *cursor);
            return true;
        });
    }
}

}  // namespace quorl::legacy

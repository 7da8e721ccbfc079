#include "share/legacy/duplication_thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "share/legacy/cursor_draw.h"

namespace quorl::legacy {
namespace {

using namespace std::chrono_literals;
using Clock = desktop::CaptureClock;

constexpr auto kRetryOpen = 300ms;
constexpr auto kUnavailableLogEvery = 5s;

// What of the cursor decides whether the picture changed.
struct CursorState {
    bool shown = false;
    desktop::Point pointer;
    std::uint64_t serial = 0;
    bool operator==(const CursorState&) const = default;
};

class DuplicationLoop {
public:
    explicit DuplicationLoop(DuplicationContext ctx)
        : c_(std::move(ctx)), clock_(*c_.clock), interval_(duplication_interval(c_.fps)) {}

    void run() {
        // Dated so that a first failure is logged and a first picture delivered at once.
        last_unavailable_log_ = clock_.now() - 10s;
        last_delivery_ = clock_.now() - 1s;
        for (;;) {
            if (!open()) return;
            if (!frames()) return;
        }
    }

private:
    // Looks the monitor up and opens it, again every 300 ms while that fails. False: end.
    bool open() {
        for (;;) {
            if (c_.legacy_stop->is_set()) return false;
            auto found = c_.poller->monitor_area(c_.monitor);
            if (found && !found->has_value()) {
                c_.monitor_gone();
                return false;
            }
            Status opened = found ? c_.poller->open(**found) : Status(fail(found.error()));
            if (opened) {
                origin_ = {(*found)->x, (*found)->y};
                reopened_ = true;
                return true;
            }
            if (clock_.now() - last_unavailable_log_ > kUnavailableLogEvery) {
                c_.log("дублирование экрана недоступно: " + opened.error());
                last_unavailable_log_ = clock_.now();
            }
            if (c_.legacy_stop->sleep_for(clock_, kRetryOpen)) return false;
        }
    }

    // Reads the monitor once per interval until a read fails (true: open it again) or the
    // thread is told to stop (false).
    bool frames() {
        auto tick = clock_.now();
        for (;;) {
            if (c_.legacy_stop->is_set()) break;
            auto grab = c_.poller->grab();
            if (!grab) {
                c_.log("дублирование экрана: " + grab.error() + " — переподключение");
                c_.poller->close();
                return true;
            }
            // The first picture after an opening counts as new, as after any change.
            if (keep(*grab) || reopened_) pending_ = true;
            reopened_ = false;
            cursor_ = c_.poller->cursor();
            if (cursor_moved()) pending_ = true;
            // The dates are those of the schedule, so that a read that wakes late does not hold
            // back the next one.
            if (pending_ && !copy_.empty() && tick - last_delivery_ >= interval_) {
                deliver();
                last_delivery_ = tick;
                pending_ = false;
            }
            tick += interval_;
            if (tick > clock_.now()) {
                if (c_.legacy_stop->sleep_until(clock_, tick)) break;
            } else {
                tick = clock_.now();  // late reads are not made up
            }
        }
        c_.poller->close();
        return false;
    }

    // Keeps the picture when it differs from the one kept; answers whether it did.
    bool keep(const desktop::ImageView& view) {
        const std::size_t row = static_cast<std::size_t>(view.width) * 4;
        if (view.width != copy_size_.width || view.height != copy_size_.height || copy_.empty()) {
            copy_size_ = {view.width, view.height};
            copy_.resize(row * view.height);
            for (std::uint32_t y = 0; y < view.height; ++y)
                std::memcpy(copy_.data() + y * row, view.bgra + y * view.stride, row);
            return !copy_.empty();
        }
        bool changed = false;
        for (std::uint32_t y = 0; y < view.height; ++y) {
            std::uint8_t* kept = copy_.data() + y * row;
            const std::uint8_t* now = view.bgra + y * view.stride;
            if (std::memcmp(kept, now, row) != 0) {
                std::memcpy(kept, now, row);
                changed = true;
            }
        }
        return changed;
    }

    // Whether the pointer moved or the cursor changed where it shows on this monitor.
    bool cursor_moved() {
        std::optional<CursorState> now;
        if (cursor_ && cursor_->shown() && near_monitor(cursor_->pointer))
            now = CursorState{true, cursor_->pointer, cursor_->serial};
        const bool moved = now != last_cursor_;
        last_cursor_ = now;
        return moved;
    }

    bool near_monitor(desktop::Point pointer) const {
        return cursor_region(pointer, origin_, desktop::slot_size(copy_size_.width, copy_size_.height)).has_value();
    }

    void deliver() {
        const desktop::Size size = desktop::slot_size(copy_size_.width, copy_size_.height);
        c_.slot->write_with(size, [&](std::uint8_t* dst) {
            const std::size_t row = static_cast<std::size_t>(size.width) * 4;
            const std::size_t src_row = static_cast<std::size_t>(copy_size_.width) * 4;
            const std::size_t copy = std::min(row, src_row);
            for (std::uint32_t y = 0; y < size.height; ++y) {
                std::uint8_t* out = dst + y * row;
                if (y < copy_size_.height) {
                    std::memcpy(out, copy_.data() + y * src_row, copy);
                    std::memset(out + copy, 0, row - copy);
                } else {
                    std::memset(out, 0, row);
                }
            }
            if (cursor_) {
                if (auto region = cursor_region(cursor_->pointer, origin_, size)) {
                    const PixelSpan frame{dst, row, size.width, size.height};
                    draw_cursor(frame.part(*region), origin_.x + region->x, origin_.y + region->y, *cursor_);
                }
            }
            return true;
        });
    }

    DuplicationContext c_;
    Clock& clock_;
    const Clock::duration interval_;
    Clock::time_point last_unavailable_log_;
    Clock::time_point last_delivery_;
    bool pending_ = false;
    bool reopened_ = false;
    desktop::Point origin_;
    std::vector<std::uint8_t> copy_;  // the newest picture, tight rows
    desktop::Size copy_size_;
    std::optional<desktop::CursorImage> cursor_;
    std::optional<CursorState> last_cursor_;
};

}  // namespace

desktop::CaptureClock::duration duplication_interval(std::uint32_t fps) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / std::max(fps, 1u))) - 1ms;
}

void duplication_capture_thread(DuplicationContext ctx) { DuplicationLoop(std::move(ctx)).run(); }

}  // namespace quorl::legacy

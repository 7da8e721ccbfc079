// What a streaming capture records: a window or a monitor, on the capture's own connection. The
// source follows its events (damage, size, map state, the monitor configuration), tells the pacer
// when there is something new, and reads its pixels when asked.
#pragma once

// Before Xlib, which defines Status as a macro.
#include "platform/desktop/capture/frame_pacer.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/x11/pixel_reader.h"
#include "platform/desktop/x11/stream_connection.h"

#include <memory>
#include <utility>

namespace quorl::desktop::x11 {

// The text a share reports when the source cannot be opened.
inline constexpr const char* kSourceNotFound = "Источник не найден (окно закрыто?)";

class StreamSource {
public:
    using time_point = FramePacer::time_point;

    virtual ~StreamSource() = default;

    // The source's size when it was opened.
    virtual Size size() const = 0;

    // Starts following the source; the pacer learns of its first frame. A source that is found
    // gone here is closed, not failed.
    virtual Result<void> watch(FramePacer& pacer) = 0;

    // One event of the connection (events that are not the source's are ignored).
    virtual void handle(const XEvent& e, FramePacer& pacer, time_point now) = 0;

    // The source no longer exists: no frame comes from it any more.
    virtual bool closed() const = 0;

    // Whether it has pixels to read now (a window that is not shown has none).
    virtual bool shown() const = 0;

    // Clears the damage reported so far and answers whether the pixels must be read again: the
    // damage touched the source, or the source changed (size, place, map) since the last read.
    virtual bool take_damage() = 0;

    // After the events that have come in: acts on what they changed together (a window stacked
    // over the source, say). True when it made requests whose events may follow at once.
    virtual bool settle(FramePacer&) { return false; }

    // The source's pixels, its last odd column or row left out (a frame is kept at even sides).
    virtual Result<ImageView> read(PixelReader& reader) = 0;

    // Where the pointer is measured from: a window, and the frame's origin in it.
    virtual Window pointer_window() const = 0;
    virtual std::pair<int, int> frame_origin() const = 0;
};

// Each side below 3 made 2: the size a share is told.
inline Size at_least_two(std::uint32_t width, std::uint32_t height) {
    return {width < 3 ? 2u : width, height < 3 ? 2u : height};
}

// The part of a picture of width × height that a frame keeps: each side rounded down to even,
// where that leaves anything.
inline unsigned even_part(unsigned side) { return side > 1 ? side & ~1u : side; }

Result<std::unique_ptr<StreamSource>> open_window_stream(const StreamConnection& c, Handle window);
Result<std::unique_ptr<StreamSource>> open_monitor_stream(const StreamConnection& c, Handle monitor);

}  // namespace quorl::desktop::x11

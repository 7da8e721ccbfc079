// The desktop facility on an X11 display.
#pragma once

#include "platform/desktop/desktop.h"
#include "platform/desktop/x11/atoms.h"
#include "platform/desktop/x11/x_connection.h"

namespace quorl::desktop::x11 {

// X ids are 32-bit on the wire; larger numbers name nothing (and must not be cut down to one).
inline bool is_xid(Handle h) { return h != 0 && h <= 0xFFFFFFFFu; }

class X11Desktop final : public Desktop {
public:
    static Result<std::unique_ptr<X11Desktop>> open();

    std::vector<Monitor> monitors() override;
    std::vector<Handle> windows() override;
    std::optional<WindowState> window_state(Handle window) override;
    std::string window_title(Handle window) override;
    bool is_minimised(Handle window) override;
    std::optional<Size> client_size(Handle window) override;
    std::optional<std::string> image_name(std::uint32_t pid) override;
    Result<Image> capture_monitor(Handle monitor) override;
    Result<Image> capture_window(Handle window, Size size) override;

private:
    explicit X11Desktop(XConnection conn) : conn_(std::move(conn)) {}

    Display* d() const { return conn_.get(); }
    std::uint32_t window_pid(Window w);
    std::optional<Rect> frame_rect(Window w);
    bool minimised(Window w);
    bool tool_window(Window w);

    XConnection conn_;
    Atoms atoms_{};
    bool has_randr_monitors_ = false;
    bool has_composite_ = false;
    bool has_damage_ = false;
    int damage_event_base_ = 0;
    bool has_xres_ = false;
};

}  // namespace quorl::desktop::x11

// The desktop facility on an X11 display.
#pragma once

#include "platform/desktop/desktop.h"
#include "platform/desktop/x11/atoms.h"
#include "platform/desktop/x11/pixel_reader.h"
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
    Result<ImageView> capture_monitor(Handle monitor) override;
    Result<ImageView> capture_window(Handle window, Size size) override;

private:
    explicit X11Desktop(XConnection conn) : conn_(std::move(conn)), reader_(conn_.get()) {}

    Display* d() const { return conn_.get(); }
    std::uint32_t window_pid(Window w);
    std::optional<Rect> frame_rect(Window w);
    bool minimised(Window w);
    bool tool_window(Window w);

    // Events of the connection: a change of the screen's configuration drops the monitors kept.
    void take_events();
    void on_event(XEvent& e);
    // The monitor's area from the list kept since the last configuration change (asked afresh
    // when there is none, or with `fresh`).
    std::optional<Rect> monitor_area(Handle monitor, bool fresh);
    // A window's pixels in a picture of `size` (black where the window is smaller).
    Result<ImageView> fit(Result<ImageView> read, Size size);

    XConnection conn_;
    PixelReader reader_;
    Atoms atoms_{};
    Visual* root_visual_ = nullptr;
    int root_depth_ = 0;
    std::optional<std::vector<Monitor>> monitors_;  // as last listed
    Size screen_;                                    // the root window's size, with the list
    int randr_event_base_ = 0;
    std::vector<std::uint8_t> padded_;  // a window's pixels in a larger image
    bool has_randr_ = false;
    bool has_randr_monitors_ = false;
    bool has_composite_ = false;
    bool has_damage_ = false;
    int damage_event_base_ = 0;
    bool has_xres_ = false;
};

}  // namespace quorl::desktop::x11

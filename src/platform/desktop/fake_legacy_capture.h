// Scripted stand-ins for the polling back ends' view of the desktop, for unit tests of the code
// above it. The state is shared with the test, which changes it while a back end runs; hooks run
// on the back end's thread at each read, so a test can move its clock or stop the back end there.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/desktop/legacy_capture.h"

namespace quorl::desktop {

// A picture of one colour (0xRRGGBB) of `size`, and a cursor of one colour.
inline std::vector<std::uint8_t> solid_bgra(Size size, std::uint32_t rgb) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(size.width) * size.height * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = rgb & 0xff;
        px[i + 1] = (rgb >> 8) & 0xff;
        px[i + 2] = (rgb >> 16) & 0xff;
        px[i + 3] = 255;
    }
    return px;
}

inline CursorImage solid_cursor(Point pointer, Size size, std::uint32_t rgb, std::uint64_t serial = 1) {
    CursorImage c;
    c.pointer = pointer;
    c.width = size.width;
    c.height = size.height;
    c.serial = serial;
    c.argb.assign(static_cast<std::size_t>(size.width) * size.height, 0xff000000u | rgb);
    return c;
}

struct FakeScreen {
    std::mutex mu;
    Result<std::optional<Rect>> area = std::optional<Rect>(Rect{0, 0, 64, 48});
    Status open_result;
    int failing_grabs = 0;  // so many next grabs fail with grab_error
    std::string grab_error = "BadMatch (0x00000008)";
    std::uint32_t colour = 0x336699;
    std::optional<CursorImage> cursor;
    std::function<void()> on_grab;
    int lookups = 0, opens = 0, grabs = 0, closes = 0;
};

class FakeScreenPoller final : public ScreenPoller {
public:
    explicit FakeScreenPoller(std::shared_ptr<FakeScreen> s) : s_(std::move(s)) {}

    Result<std::optional<Rect>> monitor_area(Handle) override {
        std::lock_guard l(s_->mu);
        ++s_->lookups;
        return s_->area;
    }
    Status open(Rect area) override {
        std::lock_guard l(s_->mu);
        ++s_->opens;
        if (s_->open_result) size_ = {area.width, area.height};
        return s_->open_result;
    }
    Result<ImageView> grab() override {
        std::function<void()> hook;
        {
            std::lock_guard l(s_->mu);
            hook = s_->on_grab;
        }
        if (hook) hook();
        std::lock_guard l(s_->mu);
        ++s_->grabs;
        if (s_->failing_grabs > 0) {
            --s_->failing_grabs;
            return fail(s_->grab_error);
        }
        pixels_ = solid_bgra(size_, s_->colour);
        return ImageView{size_.width, size_.height, static_cast<std::size_t>(size_.width) * 4, pixels_.data(), false};
    }
    void close() override {
        std::lock_guard l(s_->mu);
        ++s_->closes;
    }
    std::optional<CursorImage> cursor() override {
        std::lock_guard l(s_->mu);
        return s_->cursor;
    }

private:
    std::shared_ptr<FakeScreen> s_;
    Size size_;
    std::vector<std::uint8_t> pixels_;
};

struct FakePrintedWindow {
    std::mutex mu;
    bool exists = true;
    bool minimised = false;
    Size client{64, 48};
    Point origin;
    std::uint32_t colour = 0x336699;
    bool print_fails = false;
    std::optional<CursorImage> cursor;
    std::function<void()> on_print;  // runs inside print (a slow window moves the test's clock)
    int prints = 0;
};

class FakeWindowPrinter final : public WindowPrinter {
public:
    explicit FakeWindowPrinter(std::shared_ptr<FakePrintedWindow> w) : w_(std::move(w)) {}

    bool exists(Handle) override {
        std::lock_guard l(w_->mu);
        return w_->exists;
    }
    bool is_minimised(Handle) override {
        std::lock_guard l(w_->mu);
        return w_->exists && w_->minimised;
    }
    std::optional<Size> client_size(Handle) override {
        std::lock_guard l(w_->mu);
        if (!w_->exists) return std::nullopt;
        return w_->client;
    }
    std::optional<Point> client_origin(Handle) override {
        std::lock_guard l(w_->mu);
        if (!w_->exists) return std::nullopt;
        return w_->origin;
    }
    Result<ImageView> print(Handle, Size size) override {
        std::function<void()> hook;
        {
            std::lock_guard l(w_->mu);
            hook = w_->on_print;
            ++w_->prints;
        }
        if (hook) hook();
        std::lock_guard l(w_->mu);
        if (!w_->exists || w_->minimised || w_->print_fails) return fail("the window is not shown");
        pixels_ = solid_bgra(size, w_->colour);
        return ImageView{size.width, size.height, static_cast<std::size_t>(size.width) * 4, pixels_.data(), false};
    }
    std::optional<CursorImage> cursor() override {
        std::lock_guard l(w_->mu);
        return w_->cursor;
    }

private:
    std::shared_ptr<FakePrintedWindow> w_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace quorl::desktop

#include <gtest/gtest.h>

#include <memory>

#include "platform/shell/tray_fallback.h"

namespace quorl::shell {
namespace {

// A tray host the test turns on and off.
class FakeHost final : public TrayHostSource {
public:
    explicit FakeHost(bool& there) : there_(there) {}
    bool present() const override { return there_; }

private:
    bool& there_;
};

enum class Place { shown, minimised, hidden };

class FakeWindow final : public TrayWindow {
public:
    explicit FakeWindow(Place place) : place(place) {}
    bool is_hidden() const override { return place == Place::hidden; }
    void hide() override { place = Place::hidden; }
    void show_minimized() override { place = Place::minimised; }
    Place place;
};

// The fallback over an XEmbed tray and a StatusNotifierItem host whose presence the test sets.
struct Desktop {
    bool xembed = false;
    bool sni = false;
    TrayFallback fallback;
    Desktop(bool x, bool s) : xembed(x), sni(s) {
        fallback.add_source(std::make_unique<FakeHost>(xembed));
        fallback.add_source(std::make_unique<FakeHost>(sni));
    }
};

TEST(TrayFallback, SendsTheWindowToTheTrayOnlyWhileSomeHostIsThere) {
    struct Case {
        bool xembed, sni;
        Place from, to;
    } cases[] = {
        {true, false, Place::shown, Place::hidden},
        {false, true, Place::shown, Place::hidden},
        {true, true, Place::minimised, Place::hidden},
        {false, false, Place::shown, Place::minimised},
        {false, false, Place::minimised, Place::minimised},
    };
    for (const auto& c : cases) {
        Desktop desktop(c.xembed, c.sni);
        FakeWindow window(c.from);
        desktop.fallback.send_to_tray(window);
        EXPECT_EQ(window.place, c.to) << "xembed " << c.xembed << " sni " << c.sni;
    }

    // No source at all (no display, no bus): never hidden.
    TrayFallback bare;
    FakeWindow window(Place::shown);
    bare.send_to_tray(window);
    EXPECT_EQ(window.place, Place::minimised);
}

TEST(TrayFallback, AHiddenWindowComesBackMinimisedOnceTheLastHostHasGone) {
    Desktop desktop(true, true);
    FakeWindow window(Place::hidden);  // started in the tray, or sent there
    desktop.fallback.settle(window);
    EXPECT_EQ(window.place, Place::hidden);

    desktop.xembed = false;  // one host gone, the other still shows the icon
    desktop.fallback.settle(window);
    EXPECT_EQ(window.place, Place::hidden);

    desktop.sni = false;
    desktop.fallback.settle(window);
    EXPECT_EQ(window.place, Place::minimised);

    // A host that comes back leaves the window where the user can see it; the next close hides it.
    desktop.xembed = true;
    desktop.fallback.settle(window);
    EXPECT_EQ(window.place, Place::minimised);
    desktop.fallback.send_to_tray(window);
    EXPECT_EQ(window.place, Place::hidden);
}

TEST(TrayFallback, SettlingLeavesAWindowOnTheDesktopAlone) {
    for (Place place : {Place::shown, Place::minimised}) {
        Desktop desktop(false, false);
        FakeWindow window(place);
        desktop.fallback.settle(window);
        EXPECT_EQ(window.place, place);
    }
}

}  // namespace
}  // namespace quorl::shell

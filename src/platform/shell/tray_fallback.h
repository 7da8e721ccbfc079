// Where the main window goes when the program sends it to the tray (internal to the shell). A
// hidden window is reached only through its tray icon, which only a tray host shows: while the
// desktop has none, the window is minimised instead, so that the taskbar, the window list and a
// second start still reach it. Nothing here knows Qt or X: the tray hosts and the window come in
// through the interfaces below.
#pragma once

#include <memory>
#include <vector>

namespace quorl::shell {

// One way a desktop shows tray icons (the XEmbed system tray, a StatusNotifierItem host). Its
// owner tells the fallback on the main loop whenever present() has changed.
class TrayHostSource {
public:
    virtual ~TrayHostSource() = default;
    virtual bool present() const = 0;
};

// The main window as the fallback moves it.
class TrayWindow {
public:
    virtual ~TrayWindow() = default;
    // Neither shown nor minimised: withdrawn from the desktop.
    virtual bool is_hidden() const = 0;
    virtual void hide() = 0;
    virtual void show_minimized() = 0;
};

class TrayFallback {
public:
    void add_source(std::unique_ptr<TrayHostSource> source);

    // Some tray host is there.
    bool host_present() const;

    // Hidden while a tray host is there, minimised otherwise.
    void send_to_tray(TrayWindow& window) const;

    // A hidden window with no tray host to show its icon comes back minimised: call it once the
    // window has been made (it may start hidden) and whenever a source has changed.
    void settle(TrayWindow& window) const;

private:
    std::vector<std::unique_ptr<TrayHostSource>> sources_;
};

}  // namespace quorl::shell

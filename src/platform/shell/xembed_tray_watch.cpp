#include "platform/shell/xembed_tray_watch.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

#include "platform/shell/x11_window.h"

namespace quorl::shell {
namespace {

// Replies, errors and events of XCB are malloc'ed.
struct FreeXcb {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbOwned = std::unique_ptr<T, FreeXcb>;

class XembedTrayWatch final : public TrayHostSource {
public:
    explicit XembedTrayWatch(std::function<void()> on_change) : on_change_(std::move(on_change)) {}

    bool open() {
        auto display = open_x_connection();
        if (!display) return false;
        conn_ = std::move(display->conn);
        root_ = display->root;
        selection_ = intern_x_atom(conn_.get(), ("_NET_SYSTEM_TRAY_S" + std::to_string(display->screen)).c_str());
        manager_ = intern_x_atom(conn_.get(), "MANAGER");
        if (selection_ == XCB_ATOM_NONE || manager_ == XCB_ATOM_NONE) return false;
        // A new tray host's MANAGER message goes to the root window's structure listeners.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn_.get(), root_, XCB_CW_EVENT_MASK, &mask);
        follow_owner();
        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(conn_.get()), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { read(); });
        return true;
    }

    bool present() const override { return owner_ != XCB_WINDOW_NONE; }

private:
    xcb_window_t selection_owner() {
        XcbOwned<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(conn_.get(), xcb_get_selection_owner(conn_.get(), selection_), nullptr));
        return reply ? reply->owner : XCB_WINDOW_NONE;
    }

    // Reads the selection's owner and listens for the end of its window. A host may go (or
    // another take its place) between the two requests: the owner is read again until it holds.
    // True when a host has come or gone.
    bool follow_owner() {
        xcb_window_t owner = selection_owner();
        for (int tries = 0; owner != XCB_WINDOW_NONE && tries < 8; ++tries) {
            const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            XcbOwned<xcb_generic_error_t> error(xcb_request_check(
                conn_.get(), xcb_change_window_attributes_checked(conn_.get(), owner, XCB_CW_EVENT_MASK, &mask)));
            const xcb_window_t again = selection_owner();
            if (!error && again == owner) break;
            owner = again;
        }
        const bool was = present();
        owner_ = owner;
        return was != present();
    }

    void read() {
        bool changed = false;
        while (XcbOwned<xcb_generic_event_t> e{xcb_poll_for_event(conn_.get())}) {
            const auto type = e->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(e.get());
                changed |= message->type == manager_ && message->data.data32[1] == selection_;
            } else if (type == XCB_DESTROY_NOTIFY) {
                changed |= reinterpret_cast<const xcb_destroy_notify_event_t*>(e.get())->window == owner_;
            }
        }
        // A connection the server has closed stays readable: stop listening to it.
        if (xcb_connection_has_error(conn_.get())) {
            notifier_->setEnabled(false);
            return;
        }
        if (changed && follow_owner() && on_change_) on_change_();
    }

    std::function<void()> on_change_;
    XcbConnection conn_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t manager_ = XCB_ATOM_NONE;
    xcb_window_t owner_ = XCB_WINDOW_NONE;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Without a display (or its atoms) nothing is followed and no host is ever there.
class NoXembedTray final : public TrayHostSource {
public:
    bool present() const override { return false; }
};

}  // namespace

std::unique_ptr<TrayHostSource> watch_xembed_tray(std::function<void()> on_change) {
    auto watch = std::make_unique<XembedTrayWatch>(std::move(on_change));
    if (!watch->open()) return std::make_unique<NoXembedTray>();
    return watch;
}

}  // namespace quorl::shell

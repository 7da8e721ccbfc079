#include "hotkeys/start_hotkeys.h"

#include <memory>
#include <thread>

namespace quorl::hotkeys {

void start_hotkeys(AppHandle& app, MainWindowInFront main_window_in_front, RawInputOpener open_sink) {
    auto [sender, receiver] = key_event_channel();
    // The callback owns the sending end: when the callback is dropped, the channel closes.
    auto shared_sender = std::make_shared<KeyEventSender>(std::move(sender));
    KeyEventCallback callback = [shared_sender](KeyEvent e) { shared_sender->send(std::move(e)); };
    shared_sender.reset();

    std::thread(ptt_sink_thread, std::move(callback), std::move(open_sink)).detach();
    std::thread(hotkey_dispatch_thread, std::move(receiver), std::ref(app), std::move(main_window_in_front)).detach();
}

}  // namespace quorl::hotkeys

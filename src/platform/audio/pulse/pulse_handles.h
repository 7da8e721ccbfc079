// Owning handles for the PulseAudio objects of this folder, and the error text of a PulseAudio
// error code.
#pragma once

#include <pulse/pulseaudio.h>

#include <memory>
#include <string>

namespace quorl::audio::pulse {

// A threaded main loop: stopped (its thread joined) and freed when the handle goes. Release the
// context and streams that use it first.
struct ThreadedMainloopFree {
    void operator()(pa_threaded_mainloop* m) const {
        pa_threaded_mainloop_stop(m);
        pa_threaded_mainloop_free(m);
    }
};
using ThreadedMainloop = std::unique_ptr<pa_threaded_mainloop, ThreadedMainloopFree>;

struct MainloopFree {
    void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
using Mainloop = std::unique_ptr<pa_mainloop, MainloopFree>;

// A context: its callbacks cleared, disconnected and released when the handle goes.
struct ContextRelease {
    void operator()(pa_context* c) const {
        pa_context_set_state_callback(c, nullptr, nullptr);
        pa_context_set_subscribe_callback(c, nullptr, nullptr);
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
using Context = std::unique_ptr<pa_context, ContextRelease>;

// A stream: its callbacks cleared, disconnected when still connected, and released.
struct StreamRelease {
    void operator()(pa_stream* s) const {
        pa_stream_set_read_callback(s, nullptr, nullptr);
        pa_stream_set_state_callback(s, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(s))) pa_stream_disconnect(s);
        pa_stream_unref(s);
    }
};
using Stream = std::unique_ptr<pa_stream, StreamRelease>;

struct ProplistFree {
    void operator()(pa_proplist* p) const { pa_proplist_free(p); }
};
using Proplist = std::unique_ptr<pa_proplist, ProplistFree>;

// Lets go of an operation whose result arrives through its callback.
inline void forget(pa_operation* op) {
    if (op) pa_operation_unref(op);
}

// Holds a threaded main loop's lock for a scope.
class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
    ~MainloopLock() { pa_threaded_mainloop_unlock(m_); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* m_;
};

// "message (0xNNNNNNNN)" for a PulseAudio error code.
std::string error_text(int code);

// The properties that name this program to the audio server.
Proplist program_properties();

}  // namespace quorl::audio::pulse

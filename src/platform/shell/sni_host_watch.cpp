#include "platform/shell/sni_host_watch.h"

#include <gio/gio.h>

#include <optional>

#include "platform/glib_handles/glib_handles.h"

namespace quorl::shell {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
// A watcher that does not answer within this long counts as none.
constexpr int kAskTimeoutMs = 1000;

using glib_handles::GErrorPtr;
using glib_handles::GObjectPtr;
using glib_handles::GVariantPtr;

// A signal subscription on a connection, ended with the object: once it has ended, the
// connection calls its callback no more.
class SignalSubscription {
public:
    SignalSubscription() = default;
    SignalSubscription(GDBusConnection* bus, guint id) : bus_(bus), id_(id) {}
    ~SignalSubscription() {
        if (id_) g_dbus_connection_signal_unsubscribe(bus_, id_);
    }
    SignalSubscription(const SignalSubscription&) = delete;
    SignalSubscription& operator=(const SignalSubscription&) = delete;

private:
    GDBusConnection* bus_ = nullptr;
    guint id_ = 0;
};

// The answer of Properties.Get of IsStatusNotifierHostRegistered: false for a failure.
bool host_registered(GVariant* answer) {
    if (!answer) return false;
    GVariantPtr boxed(g_variant_get_child_value(answer, 0));  // the (v) answer's variant
    GVariantPtr value(g_variant_get_variant(boxed.get()));
    return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
}

GVariant* host_question() {
    return g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered");
}

class SniHostWatch final : public TrayHostSource {
public:
    explicit SniHostWatch(std::function<void()> on_change) : on_change_(std::move(on_change)) {}

    // Followed on the calling thread's main context (the main loop's).
    void open() {
        GError* error = nullptr;
        bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        GErrorPtr owned_error(error);
        if (!bus_) return;
        cancel_.reset(g_cancellable_new());
        // Listening first, then asking: a watcher that comes in between is not missed.
        owner_changes_.emplace(bus_.get(), g_dbus_connection_signal_subscribe(
                                               bus_.get(), "org.freedesktop.DBus", "org.freedesktop.DBus",
                                               "NameOwnerChanged", "/org/freedesktop/DBus", kWatcherName,
                                               G_DBUS_SIGNAL_FLAGS_NONE, &SniHostWatch::on_owner_change, this, nullptr));
        host_changes_.emplace(bus_.get(), g_dbus_connection_signal_subscribe(
                                              bus_.get(), kWatcherName, kWatcherInterface, nullptr, kWatcherPath,
                                              nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &SniHostWatch::on_host_signal,
                                              this, nullptr));
        present_ = ask_now();
    }

    ~SniHostWatch() override {
        // A pending question answers "cancelled" later and must not reach this object then.
        if (cancel_) g_cancellable_cancel(cancel_.get());
    }

    bool present() const override { return present_; }

private:
    bool ask_now() {
        GVariantPtr answer(g_dbus_connection_call_sync(
            bus_.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get", host_question(),
            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskTimeoutMs, cancel_.get(), nullptr));
        return host_registered(answer.get());
    }

    void ask() {
        g_dbus_connection_call(bus_.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                               host_question(), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                               kAskTimeoutMs, cancel_.get(), &SniHostWatch::on_answer, this);
    }

    void set(bool present) {
        if (present == present_) return;
        present_ = present;
        if (on_change_) on_change_();
    }

    static void on_answer(GObject* source, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        GVariantPtr answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
        GErrorPtr owned_error(error);
        if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the watch is gone
        static_cast<SniHostWatch*>(self)->set(host_registered(answer.get()));
    }

    // (name, old owner, new owner): a watcher that has gone leaves no host; a new one is asked.
    static void on_owner_change(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, gpointer self) {
        const gchar* new_owner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
        auto* watch = static_cast<SniHostWatch*>(self);
        if (new_owner && *new_owner) watch->ask();
        else watch->set(false);
    }

    // StatusNotifierHostRegistered and the like: whether a host is there may have changed.
    static void on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                               gpointer self) {
        static_cast<SniHostWatch*>(self)->ask();
    }

    std::function<void()> on_change_;
    bool present_ = false;
    GObjectPtr<GDBusConnection> bus_;
    GObjectPtr<GCancellable> cancel_;
    // Declared after the connection: they end before it.
    std::optional<SignalSubscription> owner_changes_;
    std::optional<SignalSubscription> host_changes_;
};

}  // namespace

std::unique_ptr<TrayHostSource> watch_status_notifier_host(std::function<void()> on_change) {
    auto watch = std::make_unique<SniHostWatch>(std::move(on_change));
    watch->open();
    return watch;
}

}  // namespace quorl::shell

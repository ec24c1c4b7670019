// A connection of the watch's own to the session bus, made on the main thread so that its
// "closed" signal is delivered there. The shared connection that the credential store and the
// toolkit use may be made first on a worker thread, inside a lookup's own short-lived context,
// where its closing is never delivered: that is how a program outlived its session.
#include <gio/gio.h>

#include <filesystem>
#include <string>

#include "platform/process.h"
#include "platform/session_watch.h"

namespace tavrine::platform {

namespace {

// The session bus's address as the session gives it; nothing where there is none. Never the
// toolkit's own search, which may start a bus of its own for a program without a session.
std::string session_bus_address() {
    if (auto address = environment_variable("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty())
        return *address;
    if (auto runtime = environment_variable("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
        const auto bus = std::filesystem::path(*runtime) / "bus";
        std::error_code ignored;
        if (std::filesystem::is_socket(bus, ignored)) return "unix:path=" + bus.string();
    }
    return {};
}

class BusWatch : public SessionWatch {
public:
    explicit BusWatch(std::function<void()> ended) : ended_(std::move(ended)) {
        const std::string address = session_bus_address();
        if (address.empty()) return;
        cancel_ = g_cancellable_new();
        g_dbus_connection_new_for_address(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancel_, &BusWatch::connected, this);
    }
    ~BusWatch() override {
        if (cancel_ != nullptr) {
            g_cancellable_cancel(cancel_);
            g_object_unref(cancel_);
        }
        if (bus_ != nullptr) {
            g_signal_handler_disconnect(bus_, handler_);
            g_object_unref(bus_);
        }
    }

private:
    // On the main thread, where the connection was begun.
    static void connected(GObject*, GAsyncResult* result, gpointer self_pointer) {
        GError* failure = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &failure);
        if (bus == nullptr) {
            // Cancelled (the watch is gone, and `self_pointer` with it), or no bus answers: a
            // session without a bus cannot be seen to end.
            g_error_free(failure);
            return;
        }
        auto* self = static_cast<BusWatch*>(self_pointer);
        self->bus_ = bus;
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        self->handler_ = g_signal_connect(bus, "closed", G_CALLBACK(&BusWatch::closed), self);
        if (g_dbus_connection_is_closed(bus)) self->end();
    }
    static void closed(GDBusConnection*, gboolean, GError*, gpointer self_pointer) {
        static_cast<BusWatch*>(self_pointer)->end();
    }
    void end() {
        if (told_) return;
        told_ = true;
        ended_();
    }

    std::function<void()> ended_;
    GCancellable* cancel_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    gulong handler_ = 0;
    bool told_ = false;
};

}  // namespace

std::unique_ptr<SessionWatch> watch_desktop_session(std::function<void()> ended) {
    return std::make_unique<BusWatch>(std::move(ended));
}

}  // namespace tavrine::platform

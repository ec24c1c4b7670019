// The desktop's opener on Linux: GIO's default application for an address's scheme or a file's
// content type (what xdg-open also follows), started directly, so the call returns once the
// application has started and a missing handler is known at once.
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <memory>

#include "platform/descriptor.h"
#include "platform/opener.h"
#include "platform/os_error.h"

namespace tavrine::platform {

namespace {

struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, GObjectRelease>;

struct GErrorRelease {
    void operator()(GError* failure) const { g_error_free(failure); }
};
using OwnedError = std::unique_ptr<GError, GErrorRelease>;

std::string text_of(const GError* failure) {
    return failure && failure->message ? failure->message : "unknown error";
}

// Runs in the application's process before exec: an ignored signal survives exec, and besides
// our own SIGPIPE the program may have inherited others (SIGHUP under nohup). Only
// async-signal-safe calls.
void restore_default_signals(gpointer) {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) ::signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Starts `application` with the one address and returns once it runs. Its streams go to
// /dev/null: the headless host answers on standard output.
Status launch(GAppInfo* application, const std::string& uri) {
    UniqueFd null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null_device.valid()) return error(last_os_error_text());
    GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
    GError* raw_failure = nullptr;
    gboolean started = FALSE;
    if (G_IS_DESKTOP_APP_INFO(application)) {
        // Without G_SPAWN_DO_NOT_REAP_CHILD the application is started through an intermediate
        // child, so nothing is left to reap however long it runs.
        started = g_desktop_app_info_launch_uris_as_manager_with_fds(
            G_DESKTOP_APP_INFO(application), &uris, nullptr, G_SPAWN_SEARCH_PATH, restore_default_signals,
            nullptr, nullptr, nullptr, null_device.get(), null_device.get(), null_device.get(), &raw_failure);
    } else {
        started = g_app_info_launch_uris(application, &uris, nullptr, &raw_failure);
    }
    OwnedError failure(raw_failure);
    if (!started) return error(text_of(failure.get()));
    return {};
}

}  // namespace

Status open_url(const std::string& url) {
    std::unique_ptr<char, decltype(&g_free)> scheme(g_uri_parse_scheme(url.c_str()), g_free);
    if (!scheme) return error("This is not an address: " + url);
    Owned<GAppInfo> application(g_app_info_get_default_for_uri_scheme(scheme.get()));
    if (!application)
        return error(std::string("No application is set to open ") + scheme.get() + ": addresses.");
    return launch(application.get(), url);
}

Result<FileOpening> open_file(const std::filesystem::path& file) {
    Owned<GFile> target(g_file_new_for_path(file.c_str()));
    GError* raw_failure = nullptr;
    Owned<GAppInfo> application(g_file_query_default_handler(target.get(), nullptr, &raw_failure));
    OwnedError failure(raw_failure);
    if (!application) {
        if (failure && g_error_matches(failure.get(), G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED))
            return FileOpening::refused;
        return error(text_of(failure.get()));
    }
    std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(target.get()), g_free);
    TRY(launch(application.get(), uri.get()));
    return FileOpening::started;
}

}  // namespace tavrine::platform

// The update check loop and the two update commands.

#include <thread>

#include "maintenance/updater.h"

namespace tavrine::maintenance {

bool offers_no_release(const Error& failure) {
    return failure.kind == ErrorKind::NoValidRelease;
}

// Sleeps one interval and always answers true, so a loop paused by it never ends on its own.
bool pause_update_checks() {
    std::this_thread::sleep_for(update_check_interval);
    return true;
}

// A fresh Updater is obtained on every pass, so changed settings count from the next check. The
// do-while checks once before the first pause. Failures of obtain other than UpdatesNotSetUp, such
// as an invalid key or version, emit nothing.
void update_check_loop(const std::function<UpdateSettings()>& settings, EventEmitter& events,
                       const PauseUpdateChecks& pause) {
    do {
        // The update found is not kept: install_update checks again.
        if (auto updater = Updater::obtain(settings()); updater.ok()) {
            auto found = updater->check();
            // take_error is reached only when found failed, by short-circuit; a successful check
            // with nothing newer and a server without a valid manifest both give "update-none".
            if (found.ok() && found.value())
                events.emit("update-available", json(found.value()->version));
            else if (found.ok() || offers_no_release(std::move(found).take_error()))
                events.emit("update-none", json(nullptr));
            else
                events.emit("update-error", json(nullptr));
        } else if (updater.error_kind() == ErrorKind::UpdatesNotSetUp) {
            // Without it the page would wait for news that never comes.
            events.emit("update-off", json(nullptr));
        }
    } while (pause());
}

Result<json> check_update(const UpdateSettings& settings) {
    Updater updater = TRY(Updater::obtain(settings));
    auto found = updater.check();
    if (!found.ok()) {
        Error failure = std::move(found).take_error();
        // A server without a valid manifest answers null, as when no update exists; transport
        // failures and failures of obtain are passed on.
        if (offers_no_release(failure)) return json(nullptr);
        return failure;
    }
    return found.value() ? json(found.value()->version) : json(nullptr);
}

Result<json> install_update(const UpdateSettings& settings, const Restart& restart) {
    Updater updater = TRY(Updater::obtain(settings));
    std::optional<Release> release = TRY(updater.check());
    if (!release) return error("No update is available.");
    std::filesystem::path program = TRY(updater.download_and_install(*release));
    // Restart runs only after the install succeeded; its failure is answered even though the new
    // program is already in place.
    TRY(restart(program));
    return json(nullptr);
}

}  // namespace tavrine::maintenance

#pragma once
// Maintenance: problem reports with their diagnostics (report_problem), keeping the program
// current (the update check loop, check_update, install_update) and removing it from the
// computer (remove_from_computer).
//
//     auto sent = maintenance::report_problem(
//         account, maintenance::program_report_options("0.1.1", live, engine, home, log, data), message,
//         details, excerpt);
//
// Updates. The release manifest lies at the backend's address followed by the configured
// manifest path (release_manifest.h has its format). A release newer than the program's own
// version is an update; its package (a tar.gz of the program's folder) is fetched only from the
// backend's origin, its minisign signature is checked against the configured key before anything
// is unpacked, and the program's folder is then replaced in one step and the program restarted.
// A failed install leaves the installed program as it was.
//
// Thread-safety: every function may be called from any thread. report_problem takes no lock of
// its own (the account's during a refresh, the application log's for its one line); the loop,
// check_update and install_update each obtain their own updater and share nothing.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "account/account.h"
#include "core/events.h"
#include "core/folders.h"
#include "core/json_text.h"
#include "core/result.h"
#include "engine/engine.h"
#include "live/live.h"
#include "maintenance/update_news.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "storage/app_log.h"
#include "storage/data_folder.h"

namespace tavrine::maintenance {

// --- Problem reports ---

// Where a report takes what it says of the program; program_report_options gives the program's
// own, tests give their own.
struct ReportOptions {
    // The package version, as the configuration gives it.
    std::string version;
    // The Live status probe ({"connected": false} or {"connected", "tempo", "tracks"}).
    std::function<json()> live_status;
    // The engine status as the page last saw it.
    std::function<json()> engine_status;
    // The engine folder in use, nothing before the engine was located.
    std::function<std::optional<std::filesystem::path>()> engine_dir;
    // The request's limits.
    platform::HttpOptions http;
    // The run's home (Folders::home), under which the report finds Live's and Quick Add's logs.
    std::filesystem::path home;
    // The run's log, whose end the report describes and where a sent report is noted.
    storage::AppLog log;
    // The run's data folder, whose studio files the report counts.
    storage::DataFolder data;
};

// ReportOptions with the program's own Live probe (on the given options' port), engine status and
// engine folder (the run's `engine`), on the run's home, log and data folder.
ReportOptions program_report_options(std::string version, const live::LiveRequestOptions& live,
                                     const engine::InstalledEngine& engine, const std::filesystem::path& home,
                                     const storage::AppLog& log, const storage::DataFolder& data);

// The page's `report_problem`: the message trimmed and cut to its first 4000 characters (an empty
// one answers "Say in a few words what happened." before anything else), Live probed, the engine
// status taken, then with `details` the full diagnostics (else only the version) sent with the
// excerpt into the backend's table of problem reports as the signed-in producer. The whole body
// goes out with its credentials redacted (core/secret_redaction_json.h), every secret the account
// held during the report among them: those of when it was asked for (a refresh token the
// report's own refresh rotates too) and those of when it is sent. Errors: "Sign in
// to send a report, or email support.", "Reports cannot be received yet. Email support instead."
// (404), "The report could not be sent: {backend's text}". Success writes "sent a problem report"
// to the application log.
Status report_problem(account::Account& account, const ReportOptions& options, const std::string& message,
                      bool details, const json& excerpt);

// --- Updates ---

struct UpdateSettings {
    // Whether the program updates itself at all.
    bool active = true;
    // The program's own version (semantic).
    std::string current_version;
    // The release manifest's address; empty when no backend is set.
    std::string manifest_url;
    // The minisign public key: the Base64 of the key file, as the configuration gives it.
    std::string public_key;
    // The running program; an update replaces its folder and starts the same name from it.
    std::filesystem::path program;
    // The manifest's and the package's requests (redirects stay on the manifest's origin).
    platform::HttpOptions http;
    // Largest package accepted: a release is a few tens of MiB; it is written to disk as it
    // arrives, so the bound guards the disk, not the memory.
    std::size_t max_package_bytes = 256u * 1024 * 1024;
    // The most the package's download may take, from its request to its last byte: a release of
    // 40 MiB still arrives within it at 100 kbit/s, and a server that sends a byte now and then
    // (which the stall limit lets pass) is cut there. The manifest's request keeps http's.
    std::chrono::milliseconds download_deadline = std::chrono::hours(1);
    // Puts the unpacked folder in the place of the program's (platform::swap_folders' contract);
    // tests fail it to see what a failed install leaves.
    std::function<Status(const std::filesystem::path& current, const std::filesystem::path& replacement)>
        swap_folders = platform::swap_folders;
};

// The key the program was built with (empty when none was given).
std::string built_in_update_key();

// The program's settings: the backend's origin (nothing when empty) followed by `manifest_path`;
// the given key; the running executable.
UpdateSettings program_update_settings(const std::string& version, const std::string& manifest_path,
                                       bool active, const std::string& backend_url,
                                       const std::string& public_key);

// The wait between two checks, counted from the end of a check.
inline constexpr std::chrono::seconds update_check_interval{21'600};

// The loop's wait: answers false to end the loop (tests only).
using PauseUpdateChecks = std::function<bool()>;
// Sleeps update_check_interval on the calling (blocking) worker; always true.
bool pause_update_checks();

// The answer of the update commands, and the reason of the loop's "update-off", when this copy
// has updates switched off or not set up (no backend or no update key: every development build).
inline constexpr const char* updates_not_set_up_text =
    "Updates are not set up in this copy of Tavrine Studio.";

// Forever, from the first call at once: obtain an updater from `settings()`; when updates are not
// set up emit "update-off", when it fails otherwise emit nothing; else check, and emit
// "update-available" with the version text, or "update-none" (no update, or the server gave no
// valid release manifest), or "update-error" (any other failure, a connection that cannot be made
// included); the three others with a null payload. Then `pause()`.
void update_check_loop(const std::function<UpdateSettings()>& settings, EventEmitter& events,
                       const PauseUpdateChecks& pause = pause_update_checks);

// The command `check_update`: the newer version's text, null when there is none or no valid
// release manifest, else the error text (updates_not_set_up_text when updates are not set up).
Result<json> check_update(const UpdateSettings& settings);

// Replaces this process with the installed program; answers only when that fails.
using Restart = std::function<Status(const std::filesystem::path& program)>;

// The command `install_update`: checks again ("No update is available." when there is none;
// every check error, the invalid manifest's included, answered as its text), downloads, verifies
// and installs the package, then restarts. Answers only on failure. A program that runs from a
// development build's folder is never replaced: its build folder is refused with a sentence.
Result<json> install_update(const UpdateSettings& settings, const Restart& restart);

// --- Removal from the computer ---

struct RemovalActions {
    // Ends the session on this computer and stops the agent; its outcome is not looked at.
    std::function<void()> sign_out;
    // Asks the program to exit with status 0.
    std::function<void()> exit;
    // Closes the page and returns once nothing of it writes any more (AppHandle::close_page);
    // nothing to do without one.
    std::function<void()> close_page;
    // Removes one file, link or emptied folder of the trees being deleted (platform::remove_entry's
    // contract); tests fail it for chosen entries.
    platform::EntryRemoval remove_entry = platform::remove_entry;
};

// The command `remove_from_computer`, in order, each step best effort: close the data folder's
// write gate (`data.writes()`, core/write_gate.h, which every copy of the run's folders shares; the
// writes under way end first, the engine's jobs under way are ended with their processes, every
// later one is refused with removal_begun_text, so nothing the program still does puts back what
// goes below); sign out; close the page, whose website data lies in the application data folder;
// delete the Live Remote Script folder, every entry of the data folder `data` but "snapshots" (a
// link removed as a link), and the application data folder, the uv cache folder and the log
// folder of the run's `folders`, then, deepest first, each folder the program's creations made
// on the way to those (storage::recorded_made_folders) that is left empty and reached through no
// link where a recorded folder was; start the `uninstall` program beside
// the executable when it is there, with this process's id to wait for and those folders to remove
// once empty (`--after PID --if-empty FOLDER...`); exit.
// Only absolute folders it derived itself are touched: a step whose base folder is unknown, empty
// or relative removes nothing. Answers null, or the system's error text when the executable's path cannot be
// told (then the page stays open to show it, nothing is started and the program does not exit;
// it goes on without its files, writing none).
Result<json> remove_from_computer(const Folders& folders, const storage::DataFolder& data,
                                  const RemovalActions& actions);

}  // namespace tavrine::maintenance

#pragma once
// Maintenance: problem reports with their diagnostics.
//
//     auto sent = maintenance::report_problem(account::program_account(),
//                                             maintenance::program_report_options("0.1.1"),
//                                             message, details, excerpt);
//
// Thread-safety: report_problem may run on any number of blocking workers at once; it takes no
// lock of its own (the account's SESSION during a refresh, the application log's lock for its
// one line).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "account/account.h"
#include "core/http_client.h"
#include "core/json_text.h"
#include "core/result.h"

namespace tavrine::maintenance {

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
    HttpOptions http;
};

// ReportOptions with the program's own Live probe, engine status and engine folder.
ReportOptions program_report_options(std::string version);

// The page's `report_problem`: the message trimmed and cut to its first 4000 characters (an empty
// one answers "Say in a few words what happened." before anything else), Live probed, the engine
// status taken, then with `details` the full diagnostics (else only the version) sent with the
// excerpt into the backend's table of problem reports as the signed-in producer. Errors: "Sign in
// to send a report, or email support.", "Reports cannot be received yet. Email support instead."
// (404), "The report could not be sent: {backend's text}". Success writes "sent a problem report"
// to the application log.
Status report_problem(account::Account& account, const ReportOptions& options, const std::string& message,
                      bool details, const json& excerpt);

}  // namespace tavrine::maintenance

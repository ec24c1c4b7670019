// Sending a problem report into the backend's table of reports.

#include "core/json_text.h"
#include "core/secret_redaction_json.h"
#include "core/utf8.h"
#include "engine/engine.h"
#include "live/live.h"
#include "maintenance/maintenance.h"
#include "maintenance/report_diagnostics.h"
#include "storage/app_log.h"

namespace tavrine::maintenance {
namespace {

constexpr std::size_t max_message_characters = 4000;
constexpr char empty_message_text[] = "Say in a few words what happened.";
constexpr char signed_out_text[] = "Sign in to send a report, or email support.";
constexpr char not_received_text[] = "Reports cannot be received yet. Email support instead.";
constexpr char not_sent_prefix[] = "The report could not be sent: ";

// The first `count` characters (code points) of UTF-8 text; all of it when it is shorter.
std::string first_characters(std::string text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool starts_character = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
        if (starts_character && seen++ == count) {
            text.resize(at);
            break;
        }
    }
    return text;
}

platform::HttpRequest report_request(const account::BackendSettings& backend, const std::string& access_token,
                                     const json& report) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = backend.url + "/rest/v1/problem_reports";
    request.headers = {{"apikey", backend.anon_key},
                       {"Authorization", "Bearer " + access_token},
                       {"Prefer", "return=minimal"},
                       {"Content-Type", "application/json"}};
    // Every text in it is valid UTF-8 already; a stray byte must not stop the report all the same.
    request.body = wire_json(report);
    return request;
}

// The blocking part: the diagnostics, the producer's token, and the one request. `secrets` are
// those the program held when the report was asked for.
Status send_problem_report(account::Account& account, const ReportOptions& options,
                           const std::string& message, bool details, const json& excerpt, const json& live,
                           const json& engine_status, std::vector<std::string> secrets) {
    json diagnostics = details ? build_report(options.version, options.home, options.log, options.data,
                                              options.engine_dir(), live, engine_status)
                               : json{{"app", options.version}};
    auto token = account.refresh_session();
    if (!token.ok()) return error(signed_out_text);

    // Every part of the body is cleaned, not only the logs: an engine that failed while printing
    // its token puts it in the engine status, a pasted answer in the excerpt. The secrets are
    // every one held during the report's life: those of when it was asked for (a refresh token
    // the refresh above rotated is no longer stored, yet the engine and the logs may hold it),
    // and those held as it is sent (a token the refresh has just given or rotated).
    for (std::string& held : account.known_secrets()) secrets.push_back(std::move(held));
    secrets.push_back(token.value());
    const json report = redact_secrets_in_json({{"app_version", options.version},
                                                {"diagnostics", std::move(diagnostics)},
                                                {"excerpt", excerpt},
                                                {"message", message}},
                                               secrets);
    const platform::HttpResponse response =
        platform::http_send(report_request(account.backend(), token.value(), report), options.http);
    if (response.ok()) {
        options.log.write("report", "sent a problem report");
        return {};
    }
    if (response.outcome == platform::HttpOutcome::StatusFailure && response.status == 404)
        return error(not_received_text);
    return error(not_sent_prefix + account::backend_error_text(response));
}

}  // namespace

ReportOptions program_report_options(std::string version, const live::LiveRequestOptions& live,
                                     const engine::InstalledEngine& engine, const std::filesystem::path& home,
                                     const storage::AppLog& log, const storage::DataFolder& data) {
    return {.version = std::move(version),
            .live_status = [live] { return live::live_status(live); },
            .engine_status = [] { return engine::current_engine_status(); },
            .engine_dir = [engine]() -> std::optional<std::filesystem::path> {
                // Read only: a report never locates the engine itself.
                if (auto paths = engine.paths()) return paths->engine_dir;
                return std::nullopt;
            },
            .home = home,
            .log = log,
            .data = data};
}

Status report_problem(account::Account& account, const ReportOptions& options, const std::string& message,
                      bool details, const json& excerpt) {
    // Cut after trimming and not trimmed again: a blank as the last kept character stays.
    const std::string cut = first_characters(trim_white_space(message), max_message_characters);
    if (cut.empty()) return error(empty_message_text);
    // Read before anything that may refresh the session and so rotate the stored refresh token.
    std::vector<std::string> secrets = account.known_secrets();
    // Waited for also without details: the report goes out only after Live was asked.
    const json live = options.live_status();
    const json engine_status = options.engine_status();
    return send_problem_report(account, options, cut, details, excerpt, live, engine_status,
                               std::move(secrets));
}

}  // namespace tavrine::maintenance

// The reads behind the account view, the credit meter and the password-reset card. Every value
// from the page reaches the backend inside a JSON body or form-encoded in a query, never in a
// path.

#include <string_view>
#include <thread>

#include "account/account.h"
#include "account/backend_http.h"
#include "core/json_text.h"
#include "core/thread_guard.h"
#include "core/utf8.h"

namespace tavrine::account {
namespace {

constexpr char no_profile_text[] = "No profile found.";
// A read that failed without an answer of its own.
constexpr char unread_account_text[] = "Tavrine Studio could not read your account. Please try again.";

// The usage read's lower bound: an ISO time in UTC as the page writes it. Checked by character
// only; the backend judges the date itself.
bool is_plain_utc_time(std::string_view since) {
    if (since.empty()) return false;
    for (char c : since) {
        const bool allowed =
            (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '.' || c == 'T' || c == 'Z';
        if (!allowed) return false;
    }
    return true;
}

// The first row of a rows answer, or "No profile found." for an empty list.
Result<json> first_row(const json& rows) {
    if (!rows.is_array()) return error("error decoding response body: expected a list of rows");
    if (rows.empty()) return error(no_profile_text);
    return rows.front();
}

// The value under `key` of an object, or null.
json member_or_null(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? json(nullptr) : *found;
}

}  // namespace

std::string Account::account_status(const std::string& email) {
    platform::HttpResponse response = send("POST", "/functions/v1/account-status", ApiKey::Send, std::nullopt,
                                           json{{"email", trim_white_space(email)}});
    if (!response.ok()) return "limited";
    auto answer = parse_json_text(response.body);
    if (!answer || !answer->is_object()) return "limited";
    auto status = answer->find("status");
    if (status == answer->end() || !status->is_string()) return "limited";
    return status->get<std::string>();
}

Result<std::string> Account::whoami() {
    const std::string token = TRY(refresh_session());
    platform::HttpResponse response = send("GET", "/auth/v1/user", ApiKey::Send, token, std::nullopt);
    if (!response.ok()) return error(response.description);
    const json user = TRY(backend_json(response));
    const json email = member_or_null(user, "email");
    if (!email.is_string()) return error("No email on this account.");
    return email.get<std::string>();
}

Result<json> Account::credit_balance() {
    const std::string token = TRY(refresh_session());
    // One fixed address: the select list is ours and goes out as written.
    platform::HttpResponse response = send("GET", "/rest/v1/profiles?select=*,plans(monthly_credit_usd,name)",
                                           ApiKey::Send, token, std::nullopt);
    if (!response.ok()) return error(response.description);
    const json rows = TRY(backend_json(response));
    return first_row(rows);
}

Result<json> Account::account_usage(const std::string& since) {
    if (!is_plain_utc_time(since)) return error("Invalid date.");
    return backend_get("/rest/v1/usage_log", {{"select", "cost_usd,created_at"},
                                              {"created_at", "gte." + since},
                                              {"order", "created_at"},
                                              {"limit", "20000"}});
}

Result<json> Account::account_overview() {
    // Only to sign in (or fail) once: the three reads below then find the fresh token cached.
    TRY(refresh_session());

    std::optional<Result<json>> user, profile, plans;
    {
        // All three run at once and are waited for in the order started. A thread that cannot be
        // started throws (the ones already running are joined first), and the worker fails with it.
        // A read that throws leaves its answer empty: the overview fails with it, the program runs on.
        std::jthread user_read(
            [&] { run_guarded("account read", [&] { user = backend_get("/auth/v1/user", {}); }); });
        std::jthread profile_read([&] {
            run_guarded("account read", [&] {
                profile = backend_get("/rest/v1/profiles",
                                      {{"select", "*,plans(name,monthly_price_cents,monthly_credit_usd)"}});
            });
        });
        std::jthread plans_read([&] {
            run_guarded("account read", [&] {
                plans = backend_get("/rest/v1/plans", {{"select", "*"}, {"order", "monthly_price_cents"}});
            });
        });
        user_read.join();
        profile_read.join();
        plans_read.join();
    }

    for (auto* read : {&user, &plans, &profile}) {
        if (!*read) return error(unread_account_text);
        if (!(*read)->ok()) return error((*read)->error());
    }
    const json& rows = profile->value();
    if (!rows.is_array() || rows.empty()) return error(no_profile_text);

    const json& user_object = user->value();
    return json{{"email", member_or_null(user_object, "email")},
                {"plans", plans->value()},
                {"profile", rows.front()},
                {"provider", member_or_null(member_or_null(user_object, "app_metadata"), "provider")}};
}

}  // namespace tavrine::account

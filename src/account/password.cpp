// Setting, changing and recovering the account password.

#include "account/account.h"
#include "account/backend_http.h"
#include "core/json_text.h"
#include "core/utf8.h"

namespace tavrine::account {
namespace {

// Only ASCII digits are kept, so a pasted "123 456" or "123-456" becomes "123456". Other
// characters, non-ASCII digits among them, are dropped.
std::string ascii_digits(std::string_view code) {
    std::string digits;
    for (char c : code)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

}  // namespace

// The one PUT of a new password, shared by set_new_password and change_password. Its failure is
// worded by login_error_text.
Status Account::update_password(const std::string& access_token, const std::string& new_password) {
    platform::HttpResponse response =
        send("PUT", "/auth/v1/user", ApiKey::Send, access_token, json{{"password", new_password}});
    if (!response.ok()) return error(login_error_text(response));
    return {};
}

Status Account::set_new_password(const std::string& access_token, const std::string& new_password) {
    return update_password(access_token, new_password);
}

Status Account::change_password(const std::string& new_password) {
    // The token comes from refresh_session; if none can be had, TRY returns its error and no
    // update is sent.
    const std::string token = TRY(refresh_session());
    return update_password(token, new_password);
}

Status Account::request_password_reset(const std::string& email) {
    // The callback address is form-encoded into the query. A failure is worded by
    // backend_error_text, not login_error_text.
    platform::HttpResponse response =
        send("POST", "/auth/v1/recover?" + form_query({{"redirect_to", auth_callback_url}}), ApiKey::Send,
             std::nullopt, json{{"email", email}});
    if (!response.ok()) return error(backend_error_text(response));
    return {};
}

Status Account::set_password_with_code(const std::string& email, const std::string& code,
                                       const std::string& new_password) {
    platform::HttpResponse verified =
        send("POST", "/auth/v1/verify", ApiKey::Send, std::nullopt,
             json{{"email", trim_white_space(email)}, {"token", ascii_digits(code)}, {"type", "recovery"}});
    if (!verified.ok()) {
        const bool refused = verified.outcome == platform::HttpOutcome::StatusFailure;
        // 429 is checked first because it also falls in the 400–499 range and would otherwise be
        // called a wrong code.
        if (refused && verified.status == 429) return error("Too many tries. Wait a minute, then try again.");
        if (refused && verified.status >= 400 && verified.status <= 499)
            return error("This code is wrong or has expired. Ask for a new one.");
        return error("Could not reach the login server: " + verified.description);
    }
    // A successful answer that is not JSON is refused with unreadable_answer_text.
    json answer = TRY(backend_json(verified));
    auto access = answer.is_object() ? answer.find("access_token") : answer.end();
    if (access == answer.end() || !access->is_string())
        return error("This code did not work. Ask for a new one.");

    // The new password is sent with the token the verification just returned, not with a cached
    // session.
    platform::HttpResponse updated = send("PUT", "/auth/v1/user", ApiKey::Send, access->get<std::string>(),
                                          json{{"password", new_password}});
    if (!updated.ok()) return error(backend_error_text(updated));

    // The answer is known to be an object here, since access_token was found in it.
    auto refresh_token = answer.find("refresh_token");
    // The password is already changed here; only the session is missing.
    if (refresh_token == answer.end() || !refresh_token->is_string())
        return error("Supabase did not return a session");
    // Clears the cached session, caches this answer's access token and stores the refresh token.
    return keep_new_session(answer, refresh_token->get<std::string>());
}

}  // namespace tavrine::account

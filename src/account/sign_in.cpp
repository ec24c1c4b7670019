// Getting a session on this computer: password sign-in, Google sign-in through the browser, and
// keeping the refresh token a sign-in link delivered.

#include "account/account.h"
#include "account/backend_http.h"
#include "core/json_text.h"

namespace tavrine::account {

bool Account::has_account() {
    return stored_refresh_token().has_value();
}

Status Account::sign_in(const std::string& email, const std::string& password) {
    platform::HttpResponse response = send("POST", "/auth/v1/token?grant_type=password", ApiKey::Send,
                                           std::nullopt, json{{"email", email}, {"password", password}});
    if (!response.ok()) return error(login_error_text(response));
    json answer = TRY(backend_json(response));
    auto refresh_token = answer.is_object() ? answer.find("refresh_token") : answer.end();
    if (refresh_token == answer.end() || !refresh_token->is_string())
        return error("Supabase did not return a session");
    return keep_new_session(answer, refresh_token->get<std::string>());
}

Status Account::sign_in_google(const UrlOpener& open_url) {
    // The redirect target goes out literally: the backend matches it against its allow list.
    return open_url(options_.backend.url +
                    "/auth/v1/authorize?provider=google&redirect_to=" + auth_callback_url);
}

Status Account::store_session(const std::string& refresh_token) {
    MutexLock hold(session_lock_);
    forget_cached_locked();
    return store_refresh_token(refresh_token);
}

}  // namespace tavrine::account

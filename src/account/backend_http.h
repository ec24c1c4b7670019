#pragma once
// The account's plumbing to the hosted backend: the sentences of failed calls, form encoding and
// how long a session lasts. For the account's own bodies and their tests; other folders go
// through account.h.

#include <chrono>
#include <string>
#include <string_view>

#include "account/account.h"
#include "core/json_fwd.h"
#include "core/result.h"
#include "platform/http_client.h"

namespace tavrine::account {

// The sentence for a successful answer that is not JSON.
inline constexpr char unreadable_answer_text[] =
    "The account server's answer could not be read. If this network asks you to sign in first (as in "
    "a hotel or café), do that in your browser, then try again.";

// The body of a successful answer as JSON, or unreadable_answer_text when it is not JSON (a
// captive portal's page answered in the backend's place).
Result<json> backend_json(const platform::HttpResponse& response);

// The sentence for a failed sign-in or password update.
std::string login_error_text(const platform::HttpResponse& failure);

// How long an authentication answer's access token may be used: "expires_in" minus 120 s
// (never below 0) for a non-negative JSON integer, else 3480 s; at most one year.
std::chrono::seconds session_lifetime(const json& answer);

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a blank becomes "+",
// every other byte "%XX".
std::string form_encode(std::string_view text);
// "name=value" pairs, form-encoded and joined by "&".
std::string form_query(const QueryPairs& pairs);

}  // namespace tavrine::account

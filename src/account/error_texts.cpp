// The sentences shown for failed backend calls. They quote the backend's own words or the
// client's description (which names only the address), never a header or a request body.

#include <fmt/format.h>

#include "account/account.h"
#include "account/backend_http.h"
#include "core/json_text.h"

namespace tavrine::account {
namespace {

json body_or_null(const platform::HttpResponse& failure) {
    auto parsed = parse_json_text(failure.body);
    return parsed ? std::move(*parsed) : json(nullptr);
}

}  // namespace

std::string backend_error_text(const platform::HttpResponse& failure) {
    if (failure.outcome != platform::HttpOutcome::StatusFailure) return failure.description;
    const json body = body_or_null(failure);
    if (body.is_object()) {
        for (const char* key : {"error", "message", "msg", "error_description"}) {
            auto found = body.find(key);
            if (found != body.end() && found->is_string()) return found->get<std::string>();
        }
    }
    return fmt::format("The server answered {}.", failure.status);
}

Result<json> backend_json(const platform::HttpResponse& response) {
    if (auto value = parse_json_text(response.body)) return std::move(*value);
    // A page in place of the backend's answer: most often a network that wants its own sign-in
    // first (a hotel's, a café's), which the producer can act on; the parser's words they cannot.
    return error(unreadable_answer_text);
}

std::string login_error_text(const platform::HttpResponse& failure) {
    const bool refused = failure.outcome == platform::HttpOutcome::StatusFailure && failure.status >= 400 &&
                         failure.status <= 499;
    if (!refused) return "Could not reach the login server: " + failure.description;
    const json body = body_or_null(failure);
    if (body.is_object()) {
        auto found = body.find("error_description");
        if (found != body.end() && found->is_string()) return found->get<std::string>();
    }
    return "Incorrect email or password.";
}

}  // namespace tavrine::account

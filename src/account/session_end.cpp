// Ending the session on this computer: sign-out, account deletion, and removal from the computer.

#include "account/account.h"
#include "account/backend_http.h"
#include "core/json_text.h"

namespace tavrine::account {

Status Account::clear_session(const AgentStopper& stop_agent) {
    Status removed;
    {
        // One hold: a refresh under way then keeps nothing of its answer, and the next finds no
        // token, instead of storing a rotated one after the delete.
        MutexLock hold(session_lock_);
        forget_cached_locked();
        removed = options_.store->remove(key_);
    }
    // SESSION released first: the agent's locks come before it in the program's lock order.
    stop_agent();
    return removed;
}

Status Account::delete_account(const std::optional<std::string>& reason,
                               const std::optional<std::string>& comment, const AgentStopper& stop_agent) {
    const std::string token = TRY(refresh_session());
    const json body = {{"comment", comment ? json(*comment) : json(nullptr)},
                       {"confirm", true},
                       {"reason", reason ? json(*reason) : json(nullptr)}};
    // The one request without the anonymous key: the function knows the producer by the token.
    platform::HttpResponse response = send("POST", "/functions/v1/delete-account", ApiKey::Omit, token, body);
    if (!response.ok()) return error(backend_error_text(response));
    return clear_session(stop_agent);
}

}  // namespace tavrine::account

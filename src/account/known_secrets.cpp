// The account's secrets, handed out only so that text leaving the computer can be cleaned of them.

#include "account/account.h"

namespace tavrine::account {

std::vector<std::string> Account::known_secrets() {
    std::vector<std::string> secrets;
    {
        MutexLock hold(session_lock_);
        if (session_ && !session_->access_token.empty()) secrets.push_back(session_->access_token);
    }
    // Read with SESSION released: the store may be slow, and a refresh storing a new token
    // meanwhile changes nothing a report read before it.
    if (auto stored = stored_refresh_token()) secrets.push_back(std::move(*stored));
    // Sent to the backend in a header, never as data: a text that carries it got it by mistake.
    if (!options_.backend.anon_key.empty()) secrets.push_back(options_.backend.anon_key);
    return secrets;
}

}  // namespace tavrine::account

#pragma once
// What tests may do to an Account's session from outside: put a signed-in session in place or
// drop it without the backend, and use the plumbing the account's own bodies use.

#include <optional>
#include <string>

#include "account/account.h"

namespace tavrine::account {

class AccountTestPeer {
public:
    // Caches the "access_token" of an authentication answer, as a sign-in would.
    static void remember_session(Account& account, const json& answer) {
        MutexLock hold(account.session_lock_);
        account.remember_locked(answer);
    }
    // Empties the cached session; the stored refresh token stays.
    static void forget_session(Account& account) {
        MutexLock hold(account.session_lock_);
        account.session_.reset();
    }
    static Result<json> backend_get(Account& account, const std::string& path, const QueryPairs& query) {
        return account.backend_get(path, query);
    }
    // How many callers are waiting for the refresh under way.
    static int refresh_waiters(Account& account) {
        MutexLock hold(account.session_lock_);
        return account.refresh_.waiting;
    }
    static std::optional<std::string> stored_refresh_token(Account& account) {
        return account.stored_refresh_token();
    }
};

}  // namespace tavrine::account

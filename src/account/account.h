#pragma once
// The producer's account: the hosted backend's client, the session on this computer, the
// sign-in and password commands, the reads of the account view, and ending the session.
//
// Only the refresh token outlives the process; it is kept in the credential store under service
// "app.tavrine-studio.studio" and user "supabase-refresh-token". The access token lives in memory.
// No password, token or key is ever written to the log or put into an error text.
//
// Thread-safety: every member of Account may be called from any thread. The cached session is
// guarded by the account's SESSION lock, the innermost lock of the program: callers may hold
// their own locks when they ask for a token, and nothing here takes another lock of ours while
// SESSION is held. SESSION is never held across the network: one refresh runs at a time, and
// callers that need a token while it runs wait for it and share its outcome, while everything
// else that takes SESSION (has_account, store_session, sign-out) goes ahead at once. A session
// replaced or ended during a refresh makes that refresh's answer count for nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json_fwd.h"
#include "core/result.h"
#include "core/thread_safety.h"
#include "platform/credential_store.h"
#include "platform/http_client.h"

namespace tavrine::account {

inline constexpr char credential_service[] = "app.tavrine-studio.studio";
inline constexpr char credential_user[] = "supabase-refresh-token";
inline constexpr char auth_callback_url[] = "tavrine-studio://auth-callback";
// The answers of a refresh that was refused, and of one that could not reach the backend.
inline constexpr char session_expired_text[] = "Your session expired. Please sign in again.";
inline constexpr char no_connection_text[] = "Cannot reach Tavrine. Check your internet connection.";
// The answer when the session cannot be kept in the system's credential store (no keyring
// running, none unlocked, no default collection): the store's own words are the system's, not
// the producer's.
inline constexpr char keyring_unavailable_text[] =
    "Tavrine Studio could not keep your sign-in because this computer's keyring is not available. "
    "Start or unlock your keyring (such as GNOME Keyring), then sign in again.";

// Where the hosted backend lives: its origin (no trailing slash) and its anonymous API key.
struct BackendSettings {
    std::string url;
    std::string anon_key;
};

// The backend the program was built for (either value empty when none was given).
BackendSettings built_in_backend_settings();
// The given origin without trailing slashes (every request adds a path that begins with "/") and
// key.
BackendSettings backend_settings(std::string url, std::string anon_key);

// The sentence for a failed backend call: the client's description of a transport failure, else
// the answer's "error", "message", "msg" or "error_description" text, else
// "The server answered {status}.".
std::string backend_error_text(const platform::HttpResponse& failure);

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
// Hands an address to the desktop's default handler; answers the opener's error text on failure.
using UrlOpener = std::function<Status(const std::string& url)>;
using QueryPairs = std::vector<std::pair<std::string, std::string>>;
// Ends the assistant's agent (the assistant's stop_agent on the program's Assistant). The account
// calls it whenever the session on this computer ends; it must not need the SESSION lock.
using AgentStopper = std::function<void()>;

struct AccountOptions {
    BackendSettings backend;
    // Where the refresh token is kept; not owned, must outlive the account.
    platform::CredentialStore* store = nullptr;
    MonotonicClock now = [] { return std::chrono::steady_clock::now(); };
    // The HTTP client's limits (30 s to connect, 60 s without data, 5 redirects).
    platform::HttpOptions http;
};

class Account {
public:
    explicit Account(AccountOptions options);
    // The same, owning the store it is given (options.store is set to it).
    Account(AccountOptions options, std::unique_ptr<platform::CredentialStore> owned_store);
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    // --- Commands of the page. Each answers null (success) or the producer's error sentence. ---

    // True when a refresh token is stored; never an error.
    bool has_account();
    // Password sign-in; on success the new session is cached and its refresh token stored.
    Status sign_in(const std::string& email, const std::string& password);
    // Opens the Google sign-in page in the browser; the session arrives later through store_session.
    Status sign_in_google(const UrlOpener& open_url);
    // Keeps the refresh token a sign-in link delivered; forgets the cached session.
    Status store_session(const std::string& refresh_token);
    // Sets the password with the access token of a recovery or invitation link.
    Status set_new_password(const std::string& access_token, const std::string& new_password);
    // Sets the password of the signed-in producer.
    Status change_password(const std::string& new_password);
    // Asks the backend to send a recovery e-mail.
    Status request_password_reset(const std::string& email);
    // Sets the password with the code from a recovery e-mail, then keeps the session it gives.
    Status set_password_with_code(const std::string& email, const std::string& code,
                                  const std::string& new_password);

    // Whether an account uses the (trimmed) address: the backend's status text, "none" when no
    // account does. Needs no session and never fails: every failure answers "limited".
    std::string account_status(const std::string& email);
    // The signed-in e-mail address, or "No email on this account.".
    Result<std::string> whoami();
    // {"email", "plans", "profile", "provider"}: the user, the profile and the plans, read at the
    // same time on three threads after one refresh. The first failed read in the order user,
    // plans, profile is the answer; no profile row gives "No profile found.".
    Result<json> account_overview();
    // The usage rows created at or after `since` (digits, "-", ":", ".", "T", "Z" only, else
    // "Invalid date." before any token or request), oldest first, at most 20000.
    Result<json> account_usage(const std::string& since);
    // The first profile row with its plan's credit and name, or "No profile found.".
    Result<json> credit_balance();

    // Asks the backend to delete the account (bearer token only, no "apikey"; the reason and the
    // comment passed on unchanged, null when absent), then ends the session as clear_session
    // does. A refused or failed request changes nothing here and answers backend_error_text.
    Status delete_account(const std::optional<std::string>& reason, const std::optional<std::string>& comment,
                          const AgentStopper& stop_agent);

    // --- Ending the session on this computer: sign-out, account deletion, removal. ---

    // Forgets the cached session and deletes the stored refresh token (one hold of SESSION, so no
    // refresh can store a token in between), then stops the agent with SESSION released. A store
    // that cannot delete the token answers its error text, after the agent is stopped all the
    // same: the producer is never told they are signed out while the next start would sign them
    // in again. An absent token is no failure.
    Status clear_session(const AgentStopper& stop_agent);

    // --- The session, for every subsystem that talks to the backend. ---

    // A valid access token: the cached one while it lasts, else one refreshed with the stored
    // refresh token (the rotated refresh token is stored before the new access token is cached).
    // A refresh the backend refuses (400 or 401: the session has ended) forgets the session,
    // stored token included, and answers session_expired_text; one that fails otherwise (no
    // connection, a stall, a server error) keeps both and answers no_connection_text. Bounded by
    // the HTTP client's limits in the account's options.
    Result<std::string> refresh_session() EXCLUDES(session_lock_);

    // The secrets this computer knows now: the cached access token (expired or not), the stored
    // refresh token and the backend's key, each when there is one. For redacting text that
    // leaves the computer (core/secret_redaction.h); never to be logged or sent.
    std::vector<std::string> known_secrets() EXCLUDES(session_lock_);

    const BackendSettings& backend() const { return options_.backend; }

private:
    friend class AccountTestPeer;

    // The authenticated read: GET of the path with the form-encoded query pairs, as JSON.
    Result<json> backend_get(const std::string& path, const QueryPairs& query) EXCLUDES(session_lock_);
    // The stored refresh token; nothing when absent, empty or unreadable.
    std::optional<std::string> stored_refresh_token();
    Status store_refresh_token(const std::string& token);

    // --- Requests, for the account's own bodies. ---
    enum class ApiKey { Send, Omit };
    // Sends BACKEND_URL + path_and_query with the anonymous key as asked, "Authorization" when a
    // bearer token is given, and "Content-Type" when a body is given.
    platform::HttpResponse send(const std::string& method, const std::string& path_and_query, ApiKey api_key,
                                const std::optional<std::string>& bearer, const std::optional<json>& body);
    platform::CredentialStore& store() { return *options_.store; }

    struct Session {
        std::string access_token;
        std::chrono::steady_clock::time_point expiry;
    };

    Status update_password(const std::string& access_token, const std::string& new_password);
    // Forgets, remembers and stores under one hold of SESSION, so a refresh running at the same
    // time can never leave one account's session beside another account's stored token.
    Status keep_new_session(const json& answer, const std::string& refresh_token) EXCLUDES(session_lock_);
    // Caches the "access_token" of an authentication answer with its lifetime; else no change.
    void remember_locked(const json& answer) REQUIRES(session_lock_);
    // Drops the cached session and makes a refresh under way count for nothing.
    void forget_cached_locked() REQUIRES(session_lock_);
    // What one refresh exchange gives: the new access token (cached, the rotated refresh token
    // stored), or the failure's sentence.
    Result<std::string> take_refresh_answer_locked(const platform::HttpResponse& response)
        REQUIRES(session_lock_);

    std::unique_ptr<platform::CredentialStore> owned_store_;
    const AccountOptions options_;
    const platform::CredentialKey key_{credential_service, credential_user};

    // SESSION: the cached sign-in. Lock order: innermost of the program.
    Mutex session_lock_;
    std::optional<Session> session_ GUARDED_BY(session_lock_);
    // Counts changes of the session on this computer (sign-in, a delivered token, sign-out): a
    // refresh whose count is stale when its answer comes keeps nothing of it.
    std::uint64_t session_changes_ GUARDED_BY(session_lock_) = 0;

    // The refresh under way, if any, and how the last ones ended. Refreshes are numbered from 1.
    struct RefreshFlights {
        bool running = false;
        // Callers waiting for the refresh under way.
        int waiting = 0;
        std::uint64_t started = 0;
        std::uint64_t ended = 0;
        // The last refresh that ended in failure, and its sentence.
        std::uint64_t failed = 0;
        std::string failure;
    };
    RefreshFlights refresh_ GUARDED_BY(session_lock_);
    // Signalled whenever a refresh ends.
    ConditionVariable refresh_ended_;
};

// The program's account, on the system credential store and the given backend. Start-up makes it
// once and hands it to the commands; it must outlive every thread that uses it. `http`: the
// HTTP client's limits, the defaults unless a test shortens them.
std::unique_ptr<Account> make_program_account(const BackendSettings& backend,
                                              platform::HttpOptions http = {});

}  // namespace tavrine::account

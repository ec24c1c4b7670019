// The backend's requests and the session: the cached access token and the stored refresh token.

#include <algorithm>

#include "account/account.h"
#include "account/backend_http.h"
#include "core/json_text.h"

namespace tavrine::account {
namespace {

constexpr std::chrono::seconds default_lifetime{3480};
constexpr std::chrono::seconds refresh_margin{120};
// Bounds the expiry so that adding it to the clock can never overflow.
constexpr std::chrono::seconds longest_lifetime{366 * 24 * 3600};

}  // namespace

Account::Account(AccountOptions options) : options_(std::move(options)) {}

Account::Account(AccountOptions options, std::unique_ptr<platform::CredentialStore> owned_store)
    : owned_store_(std::move(owned_store)), options_([&] {
          options.store = owned_store_.get();
          return std::move(options);
      }()) {}

std::chrono::seconds session_lifetime(const json& answer) {
    auto found = answer.is_object() ? answer.find("expires_in") : answer.end();
    if (found == answer.end()) return default_lifetime;
    std::chrono::seconds given{};
    if (found->is_number_unsigned()) {
        given = std::chrono::seconds(static_cast<std::int64_t>(
            std::min<std::uint64_t>(found->get<std::uint64_t>(), longest_lifetime.count())));
    } else if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
        given = std::chrono::seconds(found->get<std::int64_t>());
    } else {
        return default_lifetime;
    }
    return std::clamp(given - refresh_margin, std::chrono::seconds{0}, longest_lifetime);
}

platform::HttpResponse Account::send(const std::string& method, const std::string& path_and_query,
                                     ApiKey api_key, const std::optional<std::string>& bearer,
                                     const std::optional<json>& body) {
    platform::HttpRequest request;
    request.method = method;
    request.url = options_.backend.url + path_and_query;
    if (api_key == ApiKey::Send) request.headers.push_back({"apikey", options_.backend.anon_key});
    if (bearer) request.headers.push_back({"Authorization", "Bearer " + *bearer});
    if (body) {
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = body->dump();
    }
    return platform::http_send(request, options_.http);
}

std::optional<std::string> Account::stored_refresh_token() {
    auto stored = options_.store->read(key_);
    if (!stored.ok() || !stored.value() || stored.value()->empty()) return std::nullopt;
    return *stored.value();
}

Status Account::store_refresh_token(const std::string& token) {
    if (!options_.store->write(key_, token).ok()) return error(keyring_unavailable_text);
    return {};
}

void Account::remember_locked(const json& answer) {
    auto token = answer.is_object() ? answer.find("access_token") : answer.end();
    if (token == answer.end() || !token->is_string()) return;
    session_ = Session{token->get<std::string>(), options_.now() + session_lifetime(answer)};
}

void Account::forget_cached_locked() {
    session_.reset();
    ++session_changes_;
}

Status Account::keep_new_session(const json& answer, const std::string& refresh_token) {
    MutexLock hold(session_lock_);
    forget_cached_locked();
    remember_locked(answer);
    return store_refresh_token(refresh_token);
}

namespace {

// The backend refused the refresh token itself: the session has ended on its side. Any other
// failure (no connection, a stall, a server error, a throttle) says nothing about the session.
bool refresh_refused(const platform::HttpResponse& response) {
    return response.outcome == platform::HttpOutcome::StatusFailure &&
           (response.status == 400 || response.status == 401);
}

}  // namespace

Result<std::string> Account::take_refresh_answer_locked(const platform::HttpResponse& response) {
    if (refresh_refused(response)) {
        // The stored token can never sign in again; keeping it would show the producer as signed
        // in while every request says otherwise. A store that cannot delete it leaves it for the
        // next refresh to be refused again.
        forget_cached_locked();
        (void)options_.store->remove(key_);
        return error(session_expired_text);
    }
    if (!response.ok()) return error(no_connection_text);
    json answer = TRY(backend_json(response));

    // The backend may have retired the old token already: keep the new one before anything else.
    auto rotated = answer.is_object() ? answer.find("refresh_token") : answer.end();
    if (rotated != answer.end() && rotated->is_string())
        TRY(store_refresh_token(rotated->get<std::string>()));

    auto access = answer.is_object() ? answer.find("access_token") : answer.end();
    if (access == answer.end() || !access->is_string())
        return error("Sign-in did not return an access token.");
    session_ = Session{access->get<std::string>(), options_.now() + session_lifetime(answer)};
    return session_->access_token;
}

Result<std::string> Account::refresh_session() {
    MutexLock hold(session_lock_);
    for (;;) {
        if (session_ && options_.now() < session_->expiry) return session_->access_token;

        if (refresh_.running) {
            // One exchange serves every caller that needs a token meanwhile, its failure too.
            const std::uint64_t awaited = refresh_.started;
            ++refresh_.waiting;
            refresh_ended_.wait(hold, [&]() REQUIRES(session_lock_) { return refresh_.ended >= awaited; });
            --refresh_.waiting;
            if (refresh_.failed == awaited) return error(refresh_.failure);
            continue;  // its token is cached, or the session changed under it
        }

        auto refresh_token = stored_refresh_token();
        if (!refresh_token) return error("Not signed in.");
        const std::uint64_t flight = ++refresh_.started;
        const std::uint64_t changes = session_changes_;
        refresh_.running = true;

        // SESSION is let go for the exchange: sign-out, a delivered session and has_account never
        // wait for the network.
        hold.unlock();
        platform::HttpResponse response =
            send("POST", "/auth/v1/token?grant_type=refresh_token", ApiKey::Send, std::nullopt,
                 json{{"refresh_token", *refresh_token}});
        hold.lock();

        std::optional<Result<std::string>> outcome;
        // A session changed meanwhile is not this exchange's to keep or forget: go round again.
        if (changes == session_changes_) outcome = take_refresh_answer_locked(response);
        refresh_.running = false;
        refresh_.ended = flight;
        if (outcome && !outcome->ok()) {
            refresh_.failed = flight;
            refresh_.failure = outcome->error();
        }
        refresh_ended_.notify_all();
        if (outcome) return std::move(*outcome);
    }
}

Result<json> Account::backend_get(const std::string& path, const QueryPairs& query) {
    const std::string token = TRY(refresh_session());
    const std::string target = query.empty() ? path : path + "?" + form_query(query);
    platform::HttpResponse response = send("GET", target, ApiKey::Send, token, std::nullopt);
    if (!response.ok()) return error(response.description);
    return backend_json(response);
}

}  // namespace tavrine::account

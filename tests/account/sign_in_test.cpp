/*
 * Tests password sign-in: how each token-endpoint answer maps to an error text and to the refresh
 * token left in the store, and reuse of the signed-in access token without a refresh. It also
 * covers a store that cannot keep the token, a silent server bounded by the stall limit with
 * has_account still answering, and a sign-in landing while an old account's refresh is in flight.
 * The last tests check store_session, has_account and the address handed to the Google opener.
 * Every case scripts the fake token endpoint and checks the requests it recorded.
 */
#include <future>
#include <thread>

#include "account/backend_http.h"
#include "account_fixture.h"
#include "support/eventually.h"

namespace tavrine::test {
namespace {

using namespace std::chrono_literals;

struct SignInCase {
    std::string name;
    Reply reply;
    // Empty: success. A text ending in "*" is a prefix.
    std::string error;
    // The refresh token expected in the store afterwards. It stays "rt-old" on every failure.
    std::optional<std::string> stored_after;
};

bool matches(const std::string& actual, const std::string& expected) {
    // The empty check keeps back() away from an empty string, so an empty expectation needs an
    // exact empty error.
    if (!expected.empty() && expected.back() == '*')
        return actual.rfind(expected.substr(0, expected.size() - 1), 0) == 0;
    return actual == expected;
}

TEST_F(AccountTest, SignInAnswersTable) {
    // Unreachable-server errors quote the full password-grant address.
    const std::string token_url = backend.url() + "/auth/v1/token?grant_type=password";
    // A 400 quotes a non-empty error_description. Other 400s, bodies that are not JSON and even a
    // 429 give the incorrect-credentials text. A 503 or a closed connection is reported as an
    // unreachable login server. A 200 without a refresh token, or one that is not JSON, fails and
    // keeps "rt-old".
    const std::vector<SignInCase> cases = {
        {"success", Reply::json(200, token_answer("access-1", "rt-new")), "", "rt-new"},
        {"400 with description",
         Reply::json(400, backend_errors::oauth("invalid_grant", "Invalid login credentials")),
         "Invalid login credentials", "rt-old"},
        {"400 with empty description", Reply::json(400, backend_errors::oauth("invalid_grant", "")), "",
         "rt-old"},
        {"400 without description",
         Reply::json(400, backend_errors::auth(400, "invalid_credentials", "Invalid")),
         "Incorrect email or password.", "rt-old"},
        {"400 not JSON", Reply::text(400, "Bad Request"), "Incorrect email or password.", "rt-old"},
        {"429", Reply::json(429, backend_errors::auth(429, "over_request_rate_limit", "Slow down")),
         "Incorrect email or password.", "rt-old"},
        {"503", Reply::json(503, backend_errors::message("x", "down")),
         "Could not reach the login server: " + token_url + ": status code 503", "rt-old"},
        {"success without refresh token", Reply::json(200, token_answer("access-1", std::nullopt)),
         "Supabase did not return a session", "rt-old"},
        {"success not JSON", Reply::text(200, "ok"), account::unreadable_answer_text, "rt-old"},
        {"closed", Reply::close_without_answer(), "Could not reach the login server: " + token_url + ": *",
         "rt-old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put_stored("rt-old");
        backend.clear_requests();
        backend.script("POST", "/auth/v1/token", {c.reply});
        auto signed_in = account.sign_in("me@example.com", "pa55word");
        // Also checking the name keeps the "400 with empty description" row, whose expected error
        // is empty, in the failure branch.
        if (c.error.empty() && c.name == "success") {
            ASSERT_TRUE(signed_in.ok()) << signed_in.error();
        } else {
            ASSERT_FALSE(signed_in.ok());
            EXPECT_TRUE(matches(signed_in.error(), c.error)) << signed_in.error();
            // Neither the password nor the anon key may appear in an error text.
            EXPECT_EQ(signed_in.error().find("pa55word"), std::string::npos);
            EXPECT_EQ(signed_in.error().find(test_anon_key), std::string::npos);
        }
        EXPECT_EQ(stored(), c.stored_after);
        // Exactly one anonymous POST is expected per row, with the fields in the order email,
        // password.
        expect_one_anonymous_post(backend.requests(), "/auth/v1/token?grant_type=password",
                                  R"({"email":"me@example.com","password":"pa55word"})");
    }
}

TEST_F(AccountTest, SignedInTokenIsCachedWithoutARefresh) {
    backend.script("POST", "/auth/v1/token", {Reply::json(200, token_answer("access-1", "rt-new"))});
    // The email is sent untrimmed and an empty password is still sent.
    ASSERT_TRUE(account.sign_in(" me@example.com ", "").ok());
    EXPECT_EQ(backend.requests()[0].json_body()["email"], " me@example.com ");
    EXPECT_EQ(account.refresh_session().value(), "access-1");
    // The access token from sign-in is served from the cache, so no refresh request follows.
    EXPECT_EQ(backend.requests().size(), 1u);
    EXPECT_TRUE(account.has_account());
}

TEST_F(AccountTest, SignInWhoseTokenCannotBeStoredKeepsTheAccessTokenForThisRun) {
    backend.script("POST", "/auth/v1/token", {Reply::json(200, token_answer("access-1", "rt-new"))});
    store.fail_with("Platform secure storage failure: no keyring");
    auto signed_in = account.sign_in("me@example.com", "pw");
    // The producer reads what to do, not the store's own words.
    EXPECT_EQ(signed_in.error(), account::keyring_unavailable_text);
    // Although the refresh token could not be stored, the access token stays cached for this run.
    EXPECT_EQ(account.refresh_session().value(), "access-1");
}

TEST_F(AccountTest, SilentServerFailsWithinTheStallLimitWhileHasAccountAnswers) {
    put_stored("rt-old");
    backend.script("POST", "/auth/v1/token", {Reply::never_answer()});
    const auto started = std::chrono::steady_clock::now();
    auto pending = std::async(std::launch::async, [&] { return account.sign_in("me@example.com", "pw"); });
    // has_account is asked only once the stalled request is known to have reached the backend.
    ASSERT_TRUE(eventually([&] { return !backend.requests().empty(); }));
    EXPECT_TRUE(account.has_account());
    // The sign-in waits out the whole stall limit, so an answer that queued behind it comes after it.
    EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout)
        << "has_account waited for the stalled sign-in";
    auto signed_in = pending.get();
    ASSERT_FALSE(signed_in.ok());
    EXPECT_EQ(signed_in.error().rfind("Could not reach the login server: " + backend.url(), 0), 0u)
        << signed_in.error();
    // The stall limit ends the sign-in within five seconds of wall time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(stored(), "rt-old");
}

TEST_F(AccountTest, SignInDuringARefreshLeavesOnlyTheNewAccount) {
    // The old account's refresh is in flight when the new sign-in's answer arrives: the refresh's
    // rotated token must not end up stored beside the new account's session.
    put_stored("rt-account-a");
    // The delayed reply goes to the refresh, which is sent first. The second reply answers the
    // sign-in, which arrives while the refresh is still open.
    backend.script("POST", "/auth/v1/token",
                   {Reply::json(200, token_answer("access-a", "rt-account-a-rotated")).after(400ms),
                    Reply::json(200, token_answer("access-b", "rt-account-b"))});
    auto refresh = std::async(std::launch::async, [&] { return account.refresh_session(); });
    ASSERT_TRUE(eventually([&] { return !backend.requests().empty(); }));
    ASSERT_TRUE(account.sign_in("b@example.com", "pw").ok());
    // The old refresh itself still reports success.
    ASSERT_TRUE(refresh.get().ok());
    EXPECT_EQ(stored(), "rt-account-b");
    // "access-b" comes back, so the cache holds the new account's token.
    EXPECT_EQ(account.refresh_session().value(), "access-b");
}

TEST_F(AccountTest, StoreSessionForgetsTheCacheAndNextCallRefreshesWithTheGivenToken) {
    account::AccountTestPeer::remember_session(account, token_answer("access-old", std::nullopt));
    // store_session sends nothing; it only replaces the stored token and drops the cached
    // "access-old".
    ASSERT_TRUE(account.store_session("rt-from-link").ok());
    EXPECT_TRUE(backend.requests().empty());
    EXPECT_TRUE(account.has_account());
    backend.script("POST", "/auth/v1/token", {Reply::json(200, token_answer("access-new", std::nullopt))});
    EXPECT_EQ(account.refresh_session().value(), "access-new");
    // The refresh uses the token handed to store_session.
    EXPECT_EQ(backend.requests()[0].json_body()["refresh_token"], "rt-from-link");
}

TEST_F(AccountTest, HasAccountIsFalseForNothingOrAnEmptyTokenOrAFailingStore) {
    EXPECT_FALSE(account.has_account());
    put_stored("");
    EXPECT_FALSE(account.has_account());
    put_stored("rt");
    // The store fails reads as well in this default mode, and has_account reports false instead of
    // an error.
    store.fail_with("Platform secure storage failure: locked");
    EXPECT_FALSE(account.has_account());
}

TEST_F(AccountTest, GoogleSignInOpensTheAuthorizeAddressLiterally) {
    std::string opened;
    auto opener = [&](const std::string& url) -> Status {
        opened = url;
        return {};
    };
    ASSERT_TRUE(account.sign_in_google(opener).ok());
    // The redirect_to value is passed literally, unlike the percent-encoded one in the reset
    // request.
    EXPECT_EQ(opened, backend.url() +
                          "/auth/v1/authorize?provider=google&redirect_to=tavrine-studio://auth-callback");
    auto refused = account.sign_in_google([](const std::string&) -> Status { return error("no browser"); });
    // The opener's error is returned as it stands, and no account is recorded.
    EXPECT_EQ(refused.error(), "no browser");
    EXPECT_FALSE(account.has_account());
}

}  // namespace
}  // namespace tavrine::test

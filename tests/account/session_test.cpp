/*
 * Tests how an access session is kept: the lifetime derived from expires_in, reuse of the cached
 * token strictly before that lifetime ends, and one shared exchange for concurrent refreshes. It
 * also checks which failures forget the stored refresh token and which keep it, and that a session
 * changed during a held exchange wins over the exchange's answer. The fake backend's hold and
 * release pause an exchange mid-flight, the fixture's advance moves the clock, and AccountTestPeer
 * exposes the refresh waiters and the cache. Two helper functions are checked at the end: the
 * form-encoded backend GET and backend_error_text.
 */
#include <functional>
#include <thread>

#include "account/backend_http.h"
#include "account_fixture.h"
#include "support/eventually.h"

namespace tavrine::test {
namespace {

using namespace std::chrono_literals;
using account::session_lifetime;

// 3600 gives 3480, so 120 s are taken off. 120 and 100 give 0 rather than a negative span. The
// negative, null and missing rows also give 3480, the same as 3600. The largest row is capped at
// 366 days minus 120 s, that is 31,622,280 s.
TEST(SessionLifetime, FollowsExpiresInOnlyForNonNegativeIntegers) {
    struct Case {
        nlohmann::json answer;
        std::chrono::seconds lifetime;
    };
    const std::vector<Case> cases = {
        {{{"expires_in", 3600}}, 3480s},
        {{{"expires_in", 120}}, 0s},
        {{{"expires_in", 100}}, 0s},
        {{{"expires_in", "3600"}}, 3480s},
        {{{"expires_in", 3600.5}}, 3480s},
        {{{"expires_in", -5}}, 3480s},
        {{{"expires_in", nullptr}}, 3480s},
        {{{"access_token", "a"}}, 3480s},
        // Too large to add to the clock: bounded instead of overflowing.
        {{{"expires_in", 18446744073709551615ULL}}, std::chrono::seconds(366 * 24 * 3600 - 120)},
    };
    for (const auto& c : cases) EXPECT_EQ(session_lifetime(c.answer), c.lifetime) << c.answer.dump();
}

TEST_F(AccountTest, CachedTokenIsUsedStrictlyBeforeItsExpiry) {
    put_stored("rt-1");
    backend.script("POST", "/auth/v1/token", {Reply::json(200, token_answer("access-1", std::nullopt))});
    ASSERT_EQ(account.refresh_session().value(), "access-1");
    // 3479 s is one second short of the 3480 s lifetime, so the cached token is still served.
    advance(3479s);
    ASSERT_EQ(account.refresh_session().value(), "access-1");
    EXPECT_EQ(backend.requests().size(), 1u);
    advance(1s);  // the very instant of expiry
    ASSERT_EQ(account.refresh_session().value(), "access-1");
    // The second request shows that reaching the lifetime exactly triggers a refresh; the new
    // exchange again yields "access-1".
    EXPECT_EQ(backend.requests().size(), 2u);
}

TEST_F(AccountTest, ZeroLifetimeRefreshesOnEveryCall) {
    put_stored("rt-1");
    // A lifetime of 120 is expected to give zero seconds, as in the table above, so nothing cached
    // is ever reused.
    backend.script("POST", "/auth/v1/token", {Reply::json(200, token_answer("access-1", std::nullopt, 120))});
    ASSERT_TRUE(account.refresh_session().ok());
    ASSERT_TRUE(account.refresh_session().ok());
    EXPECT_EQ(backend.requests().size(), 2u);
}

TEST_F(AccountTest, ParallelCallersShareOneRefreshWithExactHeadersAndBody) {
    put_stored("rt-old");
    // The 300 ms delay keeps the exchange open long enough for all six callers to arrive while it
    // runs.
    backend.script("POST", "/auth/v1/token",
                   {Reply::json(200, token_answer("access-new", "rt-rotated")).after(300ms)});
    std::vector<std::thread> callers;
    // Sized before the threads start, and each thread writes only its own index.
    std::vector<std::string> answers(6);
    for (size_t i = 0; i < answers.size(); ++i)
        callers.emplace_back([&, i] {
            auto token = account.refresh_session();
            answers[i] = token.ok() ? token.value() : "error: " + token.error();
        });
    for (auto& caller : callers) caller.join();

    for (const auto& answer : answers) EXPECT_EQ(answer, "access-new");
    // Six callers but one anonymous POST carrying the old refresh token.
    expect_one_anonymous_post(backend.requests(), "/auth/v1/token?grant_type=refresh_token",
                              R"({"refresh_token":"rt-old"})");
    // The rotated refresh token from the shared answer replaces the stored one.
    EXPECT_EQ(stored(), "rt-rotated");
}

TEST_F(AccountTest, ARefusedRefreshForgetsTheSessionAndAFailedOneKeepsIt) {
    struct Case {
        std::string name;
        std::optional<std::string> stored_token;
        std::vector<Reply> replies;
        std::string error_prefix;
        size_t requests;
        std::optional<std::string> stored_after;
    };
    const std::string expired = "Your session expired. Please sign in again.";
    const std::string offline = "Cannot reach Tavrine. Check your internet connection.";
    // An empty stored token counts as not signed in and is left as it is. A 400 or 401 is taken as
    // a refusal: it gives the expired text and removes the stored token. Transport failures,
    // stalls, 5xx and 429 give the offline text and keep the token. A 200 that is not JSON or
    // lacks an access token keeps it too.
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, {}, "Not signed in.", 0, std::nullopt},
        {"empty stored", "", {}, "Not signed in.", 0, ""},
        {"refused 400",
         "rt-1",
         {Reply::json(400, backend_errors::auth(400, "refresh_token_not_found", "Invalid"))},
         expired,
         1,
         std::nullopt},
        {"refused 401",
         "rt-1",
         {Reply::json(401, backend_errors::message("401", "no"))},
         expired,
         1,
         std::nullopt},
        {"unreachable", "rt-1", {Reply::close_without_answer()}, offline, 1, "rt-1"},
        {"stalled", "rt-1", {Reply::never_answer()}, offline, 1, "rt-1"},
        {"server error", "rt-1", {Reply::text(502, "Bad gateway")}, offline, 1, "rt-1"},
        {"throttled",
         "rt-1",
         {Reply::json(429, backend_errors::message("429", "slow down"))},
         offline,
         1,
         "rt-1"},
        {"not JSON", "rt-1", {Reply::text(200, "<html>")}, account::unreadable_answer_text, 1, "rt-1"},
        {"no access token",
         "rt-1",
         {Reply::json(200, {{"expires_in", 3600}})},
         "Sign-in did not return an access token.",
         1,
         "rt-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.clear_requests();
        // Rows without a token rely on the store being empty at that point. The first row runs
        // before anything was put, and later rows overwrite what the previous row left.
        if (c.stored_token) put_stored(*c.stored_token);
        backend.script("POST", "/auth/v1/token", c.replies);
        auto token = account.refresh_session();
        ASSERT_FALSE(token.ok());
        // Compares prefixes, since the offline and unreadable texts may be followed by detail.
        EXPECT_EQ(token.error().rfind(c.error_prefix, 0), 0u) << token.error();
        EXPECT_EQ(backend.requests().size(), c.requests);
        EXPECT_EQ(stored(), c.stored_after);
    }
}

TEST_F(AccountTest, AFailedRefreshIsTriedAgainWithTheSameToken) {
    put_stored("rt-1");
    backend.script("POST", "/auth/v1/token", {Reply::text(503, "down")});
    EXPECT_FALSE(account.refresh_session().ok());
    EXPECT_FALSE(account.refresh_session().ok());
    auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 2u);
    // The retry sends the same body, so a failed exchange neither rotates nor drops the refresh
    // token and caches no failure.
    EXPECT_EQ(sent[1].body, sent[0].body);
}

TEST_F(AccountTest, CallersWaitingOnAFailingRefreshShareItsFailure) {
    put_stored("rt-1");
    // Holding the endpoint keeps the first exchange open so that later callers must join it.
    backend.hold("/auth/v1/token");
    backend.script("POST", "/auth/v1/token", {Reply::text(502, "Bad gateway")});
    std::vector<std::string> answers(4);
    std::vector<std::thread> callers;
    callers.emplace_back([&] { answers[0] = account.refresh_session().error(); });
    // Waits until the first caller's request has reached the backend before starting the others.
    ASSERT_TRUE(eventually([&] { return backend.requests().size() == 1; }));
    for (size_t i = 1; i < answers.size(); ++i)
        callers.emplace_back([&, i] { answers[i] = account.refresh_session().error(); });
    // The later callers are waiting for the held exchange, not sending their own.
    ASSERT_TRUE(eventually([&] { return account::AccountTestPeer::refresh_waiters(account) == 3; }));
    backend.release();
    for (auto& caller : callers) caller.join();
    for (const auto& answer : answers)
        EXPECT_EQ(answer, "Cannot reach Tavrine. Check your internet connection.");
    // All four callers received the one 502 failure, mapped to the offline text, from a single
    // request.
    EXPECT_EQ(backend.requests().size(), 1u);
}

TEST_F(AccountTest, TheSessionChangesWhileARefreshWaitsAndItsAnswerCountsForNothing) {
    struct Case {
        std::string name;
        std::function<void(account::Account&)> change;
        std::optional<std::string> stored_after;
        std::string answer;
    };
    // On sign-out the waiting caller reports Not signed in and nothing is stored. With a delivered
    // session the held answer is discarded, a fresh exchange with the delivered token follows, and
    // its rotated token is stored.
    const std::vector<Case> cases = {
        {"sign-out", [](account::Account& a) { ASSERT_TRUE(a.clear_session([] {}).ok()); }, std::nullopt,
         "error: Not signed in."},
        // The next round refreshes the delivered token, which the fake answers the same way.
        {"delivered session", [](account::Account& a) { ASSERT_TRUE(a.store_session("rt-delivered").ok()); },
         "rt-rotated", "access-new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.clear_requests();
        put_stored("rt-1");
        backend.script("POST", "/auth/v1/token",
                       {Reply::json(200, token_answer("access-new", "rt-rotated"))});
        backend.hold("/auth/v1/token");
        std::string answer;
        std::thread caller([&] {
            auto token = account.refresh_session();
            answer = token.ok() ? token.value() : "error: " + token.error();
        });
        ASSERT_TRUE(eventually([&] { return backend.requests().size() == 1; }));
        // Answers while the exchange is still held: SESSION is not kept across the network.
        c.change(account);
        // Changing the session itself sends nothing.
        EXPECT_EQ(backend.requests().size(), 1u);
        backend.release();
        caller.join();
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(stored(), c.stored_after);
        if (c.stored_after) {
            // The last exchange used the delivered token, not "rt-1".
            EXPECT_EQ(backend.requests().back().json_body()["refresh_token"], "rt-delivered");
        }
    }
}

TEST_F(AccountTest, AnswerWithoutRefreshTokenKeepsTheStoredOne) {
    put_stored("rt-1");
    backend.script("POST", "/auth/v1/token", {Reply::json(200, token_answer("access-1", std::nullopt))});
    ASSERT_TRUE(account.refresh_session().ok());
    // A refresh answer without a refresh token leaves the stored one in place.
    EXPECT_EQ(stored(), "rt-1");
}

TEST_F(AccountTest, RotatedTokenThatCannotBeStoredIsNotCached) {
    put_stored("rt-1");
    backend.script("POST", "/auth/v1/token", {Reply::json(200, token_answer("access-1", "rt-2"))});
    // Only writes fail, so reading "rt-1" still works while storing the rotated "rt-2" does not.
    store.fail_with("Platform secure storage failure: locked",
                    platform::MemoryCredentialStore::Failing::WritesOnly);
    auto token = account.refresh_session();
    ASSERT_FALSE(token.ok());
    // The store's own text is replaced by keyring_unavailable_text.
    EXPECT_EQ(token.error(), account::keyring_unavailable_text);
    store.work_again();
    ASSERT_TRUE(account.refresh_session().ok());
    // Two requests show that "access-1" was not cached after the rotated token failed to store, so
    // the second call refreshed again.
    EXPECT_EQ(backend.requests().size(), 2u);
}

TEST_F(AccountTest, BackendGetFormEncodesItsQueryAndSendsTheToken) {
    account::AccountTestPeer::remember_session(account, token_answer("access-1", std::nullopt));
    backend.script("GET", "/rest/v1/profiles", {Reply::json(200, nlohmann::json::array({{{"id", 1}}}))});
    auto rows = account::AccountTestPeer::backend_get(
        account, "/rest/v1/profiles",
        {{"select", "*,plans(name,monthly_price_cents,monthly_credit_usd)"}, {"note", "a b~"}});
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(rows.value()[0]["id"], 1);
    auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target,
              "/rest/v1/"
              "profiles?select=*%2Cplans%28name%2Cmonthly_price_cents%2Cmonthly_credit_usd%29&note=a+b%7E");
    EXPECT_EQ(sent[0].header("apikey"), test_anon_key);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-1");
    // The GET carries no body and so no Content-Type header.
    EXPECT_FALSE(sent[0].has_header("Content-Type"));

    backend.script("GET", "/rest/v1/profiles", {Reply::json(500, backend_errors::message("x", "boom"))});
    auto failed = account::AccountTestPeer::backend_get(account, "/rest/v1/profiles", {});
    // For this GET, a 500 with a message body is reported by its URL and status code, not by the
    // body's message.
    EXPECT_EQ(failed.error(), backend.url() + "/rest/v1/profiles: status code 500");
}

TEST(BackendErrorText, QuotesTheBackendsOwnWordsInOrder) {
    auto status = [](long code, std::string body) {
        platform::HttpResponse failure;
        failure.outcome = platform::HttpOutcome::StatusFailure;
        failure.status = code;
        failure.body = std::move(body);
        failure.description = "https://b.example/x: status code " + std::to_string(code);
        return failure;
    };
    // Only the description is set, and it is expected back verbatim.
    platform::HttpResponse transport;
    transport.description = "https://b.example/x: Could not resolve host";
    EXPECT_EQ(account::backend_error_text(transport), "https://b.example/x: Could not resolve host");
    // "msg" is preferred over "error_description". A non-string "error" is skipped in favour of
    // "message". A string "error" is preferred over "error_description". An empty body or one that
    // is not a JSON object falls back to "The server answered N.".
    EXPECT_EQ(account::backend_error_text(status(401, R"({"msg":"Invalid JWT"})")), "Invalid JWT");
    EXPECT_EQ(account::backend_error_text(status(400, R"({"error":7,"message":"bad"})")), "bad");
    EXPECT_EQ(account::backend_error_text(status(400, R"({"error_description":"d","msg":"m"})")), "m");
    EXPECT_EQ(account::backend_error_text(status(400, R"({"error":"e","error_description":"d"})")), "e");
    EXPECT_EQ(account::backend_error_text(status(502, "")), "The server answered 502.");
    EXPECT_EQ(account::backend_error_text(status(500, "[\"msg\"]")), "The server answered 500.");
}

}  // namespace
}  // namespace tavrine::test

/*
 * Covers four password paths against the scripted fake backend: resetting with an emailed code (a
 * verify exchange, then a user update), setting a password with a link's access token, changing it
 * while signed in, and asking for the reset email. The table test resets the stored refresh token,
 * the cached session and the recorded requests before scripting each row. After the call it checks
 * the error text, the refresh token left in the store, and the exact requests that reached the
 * backend. The other tests use the same fixture helpers to show which token each path sends as
 * bearer and that none of them touch the stored refresh token.
 */
#include "account_fixture.h"

namespace tavrine::test {
namespace {

// One row of the code-reset table. The verify and update replies are scripted in order for their
// two endpoints.
struct CodeCase {
    std::string name;
    std::vector<Reply> verify;
    std::vector<Reply> update;
    std::string error;  // empty: success; a trailing "*" makes it a prefix
    // The refresh token expected in the store after the call. "rt-old" on a failing row means the
    // token put there beforehand was left alone.
    std::optional<std::string> stored_after;
    // How many PUT /auth/v1/user requests the row expects. The "no refresh token" row expects one,
    // so the password is sent before the missing session makes the call fail.
    size_t updates_sent;
};

TEST_F(AccountTest, SetPasswordWithCodeTable) {
    // Transport-level failures quote the full verify address, so it is built from the fake
    // backend's own URL.
    const std::string verify_url = backend.url() + "/auth/v1/verify";
    // The success row expects "rt-v" to be stored and "access-v" to become the cached session.
    const Reply verified = Reply::json(200, token_answer("access-v", "rt-v"));
    const Reply updated = Reply::json(200, {{"id", "u1"}});
    // Both 400 rows expect the same text although their bodies differ, so the message follows the
    // status and not the body. The "silent" row ends in "*" because the text after the address is
    // not fixed. The 422 rows quote the backend's message when there is one and fall back to "The
    // server answered 422." otherwise.
    const std::vector<CodeCase> cases = {
        {"success", {verified}, {updated}, "", "rt-v", 1},
        {"400",
         {Reply::json(400, backend_errors::auth(403, "otp_expired", "Token has expired or is invalid"))},
         {},
         "This code is wrong or has expired. Ask for a new one.",
         "rt-old",
         0},
        {"400 with description",
         {Reply::json(400, backend_errors::oauth("invalid_grant", "Bad code"))},
         {},
         "This code is wrong or has expired. Ask for a new one.",
         "rt-old",
         0},
        {"429",
         {Reply::json(429, backend_errors::auth(429, "over_request_rate_limit", "x"))},
         {},
         "Too many tries. Wait a minute, then try again.",
         "rt-old",
         0},
        {"503",
         {Reply::json(503, nlohmann::json::object())},
         {},
         "Could not reach the login server: " + verify_url + ": status code 503",
         "rt-old",
         0},
        {"silent",
         {Reply::never_answer()},
         {},
         "Could not reach the login server: " + verify_url + ": *",
         "rt-old",
         0},
        {"no access token",
         {Reply::json(200, {{"refresh_token", "rt-v"}})},
         {},
         "This code did not work. Ask for a new one.",
         "rt-old",
         0},
        {"no refresh token",
         {Reply::json(200, token_answer("access-v", std::nullopt))},
         {updated},
         "Supabase did not return a session",
         "rt-old",
         1},
        {"update refused",
         {verified},
         {Reply::json(422, backend_errors::auth(422, "same_password",
                                                "New password should be different from the old password."))},
         "New password should be different from the old password.",
         "rt-old",
         1},
        {"update refused without text",
         {verified},
         {Reply::json(422, nlohmann::json::object())},
         "The server answered 422.",
         "rt-old",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts with "rt-old" on disk and no cached access token, so the rows do not
        // depend on one another's outcome.
        put_stored("rt-old");
        account::AccountTestPeer::forget_session(account);
        // Clears the recorded requests so the counts checked below cover this row only.
        backend.clear_requests();
        backend.script("POST", "/auth/v1/verify", c.verify);
        // Both endpoints are scripted on every round. The update list is empty exactly where the
        // row expects no PUT.
        backend.script("PUT", "/auth/v1/user", c.update);
        auto changed =
            account.set_password_with_code(" \u00a0me@example.com\r\n", "12 3-45\u0666x6", "n3w-secret");
        if (c.name == "success") {
            ASSERT_TRUE(changed.ok()) << changed.error();
            // After success the verified access token serves as the cached session.
            EXPECT_EQ(account.refresh_session().value(), "access-v");
        } else {
            ASSERT_FALSE(changed.ok());
            // Only failing rows reach this branch, and none of them has an empty error, so back()
            // is safe. rfind(prefix, 0) == 0 holds only when the error starts with the prefix.
            const bool prefix = c.error.back() == '*';
            if (prefix)
                EXPECT_EQ(changed.error().rfind(c.error.substr(0, c.error.size() - 1), 0), 0u)
                    << changed.error();
            else
                EXPECT_EQ(changed.error(), c.error);
            // The new password must not leak into any error text.
            EXPECT_EQ(changed.error().find("n3w-secret"), std::string::npos);
        }
        EXPECT_EQ(stored(), c.stored_after);

        auto verifies = backend.requests_to("/auth/v1/verify");
        // Exactly one verify request is expected on every row, including the failing ones, so
        // nothing is retried.
        ASSERT_EQ(verifies.size(), 1u);
        EXPECT_EQ(verifies[0].target, "/auth/v1/verify");
        // Field order is email, token, type, and type is "recovery".
        EXPECT_EQ(verifies[0].body, R"({"email":"me@example.com","token":"123456","type":"recovery"})");
        EXPECT_EQ(verifies[0].header("apikey"), test_anon_key);
        // The verify call is anonymous: it carries the apikey but no bearer token.
        EXPECT_FALSE(verifies[0].has_header("Authorization"));
        auto updates = backend.requests_to("/auth/v1/user");
        ASSERT_EQ(updates.size(), c.updates_sent);
        if (!updates.empty()) {
            EXPECT_EQ(updates[0].method, "PUT");
            // The update is authorised with the access token that the verify exchange just
            // returned.
            EXPECT_EQ(updates[0].header("Authorization"), "Bearer access-v");
            EXPECT_EQ(updates[0].header("apikey"), test_anon_key);
            EXPECT_EQ(updates[0].header("Content-Type"), "application/json");
            EXPECT_EQ(updates[0].body, R"({"password":"n3w-secret"})");
        }
    }
}

// The second scripted reply is a 422 carrying an error_description, and the second call is
// expected to quote that description verbatim.
TEST_F(AccountTest, SetNewPasswordUsesTheLinksTokenAndLeavesTheSessionAlone) {
    put_stored("rt-old");
    backend.script("PUT", "/auth/v1/user",
                   {Reply::json(200, nlohmann::json::object()),
                    Reply::json(422, backend_errors::oauth("weak_password", "Password is too short"))});
    ASSERT_TRUE(account.set_new_password("link-access", "pw-1").ok());
    auto sent = backend.requests();
    // A single request after the first call shows this path sends the PUT directly and makes no
    // refresh or verify exchange.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer link-access");
    EXPECT_EQ(account.set_new_password("link-access", "pw").error(), "Password is too short");
    // Neither the success nor the refusal changes the stored refresh token.
    EXPECT_EQ(stored(), "rt-old");
}

// With nothing stored the call fails before any request. With "rt-1" stored, a token refresh
// supplies the bearer "access-1" for the update.
TEST_F(AccountTest, ChangePasswordNeedsASession) {
    EXPECT_EQ(account.change_password("pw").error(), "Not signed in.");
    EXPECT_TRUE(backend.requests().empty());

    put_stored("rt-1");
    backend.script("POST", "/auth/v1/token", {Reply::json(200, token_answer("access-1", std::nullopt))});
    backend.script("PUT", "/auth/v1/user", {Reply::json(503, nlohmann::json::object())});
    // A 503 on the update is reported as an unreachable login server, quoting the user endpoint's
    // address.
    EXPECT_EQ(account.change_password("pw").error(),
              "Could not reach the login server: " + backend.url() + "/auth/v1/user: status code 503");
    EXPECT_EQ(backend.requests_to("/auth/v1/user")[0].header("Authorization"), "Bearer access-1");
}

// The reset email is asked for without a session. Unlike the code path, the email keeps its
// leading space, and the redirect_to value is percent-encoded in the query.
TEST_F(AccountTest, PasswordResetSendsTheEmailUnchangedAndQuotesTheBackend) {
    backend.script("POST", "/auth/v1/recover",
                   {Reply::json(200, nlohmann::json::object()),
                    Reply::json(429, backend_errors::auth(429, "over_email_send_rate_limit",
                                                          "Email rate limit exceeded"))});
    ASSERT_TRUE(account.request_password_reset(" me@example.com").ok());
    auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/auth/v1/recover?redirect_to=tavrine-studio%3A%2F%2Fauth-callback");
    EXPECT_EQ(sent[0].body, R"({"email":" me@example.com"})");
    EXPECT_EQ(sent[0].header("apikey"), test_anon_key);
    EXPECT_FALSE(sent[0].has_header("Authorization"));
    // The second scripted reply, a 429, is reported in the backend's own words.
    EXPECT_EQ(account.request_password_reset("me@example.com").error(), "Email rate limit exceeded");
}

}  // namespace
}  // namespace tavrine::test

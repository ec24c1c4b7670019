// The account view's reads against the fake backend: exact targets, headers and answers.
#include "account/backend_http.h"
#include "account_fixture.h"

namespace tavrine::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Helpers over AccountTest for the read commands: a cached session so no refresh is needed, a
// check for the headers each signed GET must carry, and builders for the user and profile answers
// the backend gives back.
class AccountReadsTest : public AccountTest {
protected:
    // A signed-in producer whose token is cached: the reads need no refresh.
    void sign_in() {
        // Caches a session whose access text is "access-1"; expect_signed_read checks for exactly
        // that text in the bearer header, so the two must change together.
        account::AccountTestPeer::remember_session(account, token_answer("access-1", std::nullopt));
    }

    // A signed read carries both the anon key and the session's bearer token. It has no body, so
    // it has no Content-Type. The target is compared whole, query string included, so any change
    // in encoding or parameter order shows up here.
    void expect_signed_read(const RecordedRequest& sent, const std::string& target) {
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(sent.target, target);
        EXPECT_EQ(sent.header("apikey"), test_anon_key);
        EXPECT_EQ(sent.header("Authorization"), "Bearer access-1");
        EXPECT_FALSE(sent.has_header("Content-Type"));
    }

    // The email is taken as json so that a caller can pass nullptr and get a user whose email is
    // JSON null rather than absent; the provider under app_metadata is what the overview reports.
    static json user(json email = "me@example.com") {
        return {{"id", "u-1"}, {"email", std::move(email)}, {"app_metadata", {{"provider", "google"}}}};
    }
    // Only the credit varies between rows, so a test can tell which row of a list was answered,
    // e.g. 4.5 versus 9.
    static json profile_row(double credit) {
        return {{"credit_usd", credit},
                {"credit_reset_at", "2024-06-01T00:00:00Z"},
                {"plans", {{"name", "Pro"}, {"monthly_credit_usd", 20}, {"monthly_price_cents", 1500}}}};
    }
};

// Every failure, whether a bad status, a body that is not JSON, a status that is not a string, a
// missing field or a closed connection, comes back as "limited" rather than as an error. Only a
// string status passes through, extra fields and all.
TEST_F(AccountReadsTest, AccountStatusSendsTheTrimmedAddressAloneAndNeverFails) {
    struct Case {
        std::string name;
        std::vector<Reply> replies;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"no account", {Reply::json(200, {{"status", "none"}})}, "none"},
        {"other texts pass through", {Reply::json(200, {{"status", "active"}, {"extra", 1}})}, "active"},
        {"error status", {Reply::json(500, {{"status", "none"}})}, "limited"},
        {"not JSON", {Reply::text(200, "none")}, "limited"},
        {"status not a text", {Reply::json(200, {{"status", 1}})}, "limited"},
        {"no status", {Reply::json(200, json::object())}, "limited"},
        {"unreachable", {Reply::close_without_answer()}, "limited"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears earlier cases' requests so the one-request check below sees only this case's.
        backend.clear_requests();
        backend.script("POST", "/functions/v1/account-status", c.replies);
        // Leading spaces and a tab, trailing space and newline: the body below expects all of them
        // trimmed, whichever reply is scripted.
        EXPECT_EQ(account.account_status("  \tme@example.com \n"), c.answer);
        expect_one_anonymous_post(backend.requests(), "/functions/v1/account-status",
                                  R"({"email":"me@example.com"})");
    }

    // The address is data in the body, whatever it holds; the address of the request never changes.
    backend.clear_requests();
    backend.script("POST", "/functions/v1/account-status", {Reply::json(200, {{"status", "none"}})});
    // json_body parses what was sent, so the embedded quote must arrive escaped and come back
    // equal; the address has no surrounding whitespace, so it is sent exactly as given.
    EXPECT_EQ(account.account_status("a@b.c/../../auth/v1/user?x=1&y=\"2\""), "none");
    ASSERT_EQ(backend.requests().size(), 1u);
    EXPECT_EQ(backend.requests()[0].target, "/functions/v1/account-status");
    EXPECT_EQ(backend.requests()[0].json_body(), (json{{"email", "a@b.c/../../auth/v1/user?x=1&y=\"2\""}}));
}

TEST_F(AccountReadsTest, WhoamiAnswersTheEmailText) {
    sign_in();
    backend.script("GET", "/auth/v1/user", {Reply::json(200, user())});
    // whoami answers the user answer's email string and nothing else from it.
    EXPECT_EQ(account.whoami().value(), "me@example.com");
    ASSERT_EQ(backend.requests().size(), 1u);
    expect_signed_read(backend.requests()[0], "/auth/v1/user");

    // Three answers with no email string: email null, email absent, and a list in place of an
    // object. Each must give the same sentence, not a JSON access error.
    for (const json& answer : {user(nullptr), json{{"id", "u-1"}}, json::array()}) {
        backend.script("GET", "/auth/v1/user", {Reply::json(200, answer)});
        auto email = account.whoami();
        ASSERT_FALSE(email.ok()) << answer.dump();
        EXPECT_EQ(email.error(), "No email on this account.");
    }
}

TEST_F(AccountReadsTest, CreditBalanceReadsTheFixedAddressAndAnswersTheFirstRow) {
    sign_in();
    backend.script("GET", "/rest/v1/profiles",
                   {Reply::json(200, json::array({profile_row(4.5), profile_row(9)}))});
    // The answer is the first row, whole; the second row (credit 9) is ignored.
    EXPECT_EQ(account.credit_balance().value(), profile_row(4.5));
    ASSERT_EQ(backend.requests().size(), 1u);
    // In this select the commas and parentheses are left unencoded, unlike the overview's profiles
    // query.
    expect_signed_read(backend.requests()[0], "/rest/v1/profiles?select=*,plans(monthly_credit_usd,name)");

    backend.script("GET", "/rest/v1/profiles", {Reply::json(200, json::array())});
    // An empty list is not a transport or status failure, yet it still answers an error.
    EXPECT_EQ(account.credit_balance().error(), "No profile found.");
}

// Each rejected date fails for its own reason: empty, a space for T, an offset, a lowercase t or
// z, full-width digits, query or path text, or a percent escape. The check comes before the
// session lookup, so signed-out callers get "Invalid date." too.
TEST_F(AccountReadsTest, UsageChecksTheDateBeforeAnyTokenOrRequest) {
    // Not signed in either: the date is refused first.
    for (const std::string since :
         {"", "2024-05-01 00:00:00Z", "2024-05-01T00:00:00+02:00", "2024-05-01t00:00Z",
          "2024-05-01T00:00:00.000z", "２０２４", "2024&select=*", "../plans", "2024%3A"}) {
        auto rows = account.account_usage(since);
        ASSERT_FALSE(rows.ok()) << since;
        EXPECT_EQ(rows.error(), "Invalid date.") << since;
    }
    EXPECT_TRUE(backend.requests().empty());
    // A valid date without a session gets past the date check and stops at the session, still with
    // no request sent.
    EXPECT_EQ(account.account_usage("2024-05-01T00:00:00Z").error(), "Not signed in.");
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(AccountReadsTest, UsageSendsTheDateFormEncodedAndAnswersTheRowsUnchanged) {
    sign_in();
    const json rows = json::array({{{"cost_usd", 0.25}, {"created_at", "2024-05-02T10:00:00Z"}},
                                   {{"cost_usd", 1}, {"created_at", "2024-05-03T11:00:00Z"}}});
    backend.script("GET", "/rest/v1/usage_log", {Reply::json(200, rows)});
    // The rows come back unchanged, including the integer cost 1 beside the 0.25.
    EXPECT_EQ(account.account_usage("2024-05-01T00:00:00.000Z").value(), rows);
    ASSERT_EQ(backend.requests().size(), 1u);
    // In the query, the select's comma becomes %2C and the date's colons become %3A, while the
    // fraction .000 is kept. The date sits behind "gte.", and the order and the limit of 20000 are
    // fixed.
    expect_signed_read(
        backend.requests()[0],
        "/rest/v1/usage_log?select=cost_usd%2Ccreated_at&created_at=gte.2024-05-01T00%3A00%3A00.000Z"
        "&order=created_at&limit=20000");
}

// Each read is made to fail three ways. With a 503, the text starts with the backend URL plus the
// path and mentions the status. With a closed connection, it starts with that URL. With a 200 page
// that is not JSON, it is exactly unreadable_answer_text.
TEST_F(AccountReadsTest, AFailedReadAnswersTheClientsDescription) {
    sign_in();
    struct Case {
        std::string name;
        std::string method_path;
        std::function<std::string()> read;
    };
    const std::vector<Case> cases = {
        {"whoami", "/auth/v1/user", [&] { return account.whoami().error(); }},
        {"credit", "/rest/v1/profiles", [&] { return account.credit_balance().error(); }},
        {"usage", "/rest/v1/usage_log",
         [&] { return account.account_usage("2024-05-01T00:00:00Z").error(); }},
        {"overview", "/auth/v1/user", [&] { return account.account_overview().error(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The overview case scripts only the user path, which is its first read; its error must
        // start with that path's address.
        backend.script("GET", c.method_path, {Reply::json(503, backend_errors::message("x", "down"))});
        const std::string text = c.read();
        // rfind(prefix, 0) == 0 is a starts-with check: the description leads with the full URL.
        EXPECT_EQ(text.rfind(backend.url() + c.method_path, 0), 0u) << text;
        EXPECT_NE(text.find("status code 503"), std::string::npos) << text;
        backend.script("GET", c.method_path, {Reply::close_without_answer()});
        EXPECT_EQ(c.read().rfind(backend.url() + c.method_path, 0), 0u);
        backend.script("GET", c.method_path, {Reply::text(200, "<html>")});
        EXPECT_EQ(c.read(), account::unreadable_answer_text);
    }
}

// No cached session, only a stored refresh token. The token answer is held back 100 ms, which
// widens the window for a second refresh, yet the count checked below must still be one for all
// three reads.
TEST_F(AccountReadsTest, OverviewRefreshesOnceForItsThreeReadsAndBuildsItsAnswer) {
    put_stored("rt-1");
    backend.script("POST", "/auth/v1/token",
                   {Reply::json(200, token_answer("access-1", std::nullopt)).after(100ms)});
    const json plans = json::array(
        {{{"name", "Free"}, {"monthly_price_cents", 0}}, {{"name", "Pro"}, {"monthly_price_cents", 1500}}});
    backend.script("GET", "/auth/v1/user", {Reply::json(200, user())});
    backend.script("GET", "/rest/v1/profiles",
                   {Reply::json(200, json::array({profile_row(3), profile_row(7)}))});
    backend.script("GET", "/rest/v1/plans", {Reply::json(200, plans)});

    auto overview = account.account_overview();
    ASSERT_TRUE(overview.ok()) << overview.error();
    // Dumps are compared rather than json values, because nlohmann treats 3 and 3.0 as equal;
    // comparing dumps also checks that profile_row(3)'s double survives as 3.0. The profile is the
    // first row, credit 3, not 7.
    EXPECT_EQ(overview.value().dump(), json({{"email", "me@example.com"},
                                             {"plans", plans},
                                             {"profile", profile_row(3)},
                                             {"provider", "google"}})
                                           .dump());
    EXPECT_EQ(backend.requests_to("/auth/v1/token").size(), 1u);
    // Four requests: the single refresh and the three reads.
    ASSERT_EQ(backend.requests().size(), 4u);
    expect_signed_read(backend.requests_to("/auth/v1/user").at(0), "/auth/v1/user");
    // The overview asks profiles for a different, percent-encoded select than credit_balance does:
    // name, monthly_price_cents and monthly_credit_usd.
    expect_signed_read(
        backend.requests_to("/rest/v1/profiles").at(0),
        "/rest/v1/profiles?select=*%2Cplans%28name%2Cmonthly_price_cents%2Cmonthly_credit_usd%29");
    expect_signed_read(backend.requests_to("/rest/v1/plans").at(0),
                       "/rest/v1/plans?select=*&order=monthly_price_cents");
}

// A user answer with only an id still builds an overview. Email and provider become null rather
// than failing the command, and so does an app_metadata that has no provider.
TEST_F(AccountReadsTest, OverviewWithoutMetadataOrEmailAnswersNulls) {
    sign_in();
    backend.script("GET", "/auth/v1/user", {Reply::json(200, {{"id", "u-1"}})});
    backend.script("GET", "/rest/v1/profiles", {Reply::json(200, json::array({profile_row(3)}))});
    backend.script("GET", "/rest/v1/plans", {Reply::json(200, json::array())});
    auto overview = account.account_overview();
    ASSERT_TRUE(overview.ok()) << overview.error();
    EXPECT_EQ(overview.value()["email"], nullptr);
    EXPECT_EQ(overview.value()["provider"], nullptr);

    backend.script("GET", "/auth/v1/user", {Reply::json(200, {{"app_metadata", {{"other", 1}}}})});
    EXPECT_EQ(account.account_overview().value()["provider"], nullptr);
}

// Failures are reported in a fixed order, not in the order the requests happen to finish. "plans
// and profile fail" shows plans is checked before profile. A profile answer that is an object
// rather than a list counts as no profile.
TEST_F(AccountReadsTest, OverviewReportsTheFirstFailureInTheOrderUserPlansProfile) {
    sign_in();
    const Reply ok_user = Reply::json(200, user());
    const Reply ok_profile = Reply::json(200, json::array({profile_row(3)}));
    const Reply ok_plans = Reply::json(200, json::array());
    const Reply refused = Reply::json(500, json::object());
    struct Case {
        std::string name;
        Reply user, profile, plans;
        std::string answer_starts;
    };
    const std::vector<Case> cases = {
        {"user and plans fail", refused, ok_profile, refused, backend.url() + "/auth/v1/user"},
        {"plans and profile fail", ok_user, refused, refused, backend.url() + "/rest/v1/plans"},
        {"profile fails", ok_user, refused, ok_plans, backend.url() + "/rest/v1/profiles"},
        {"no profile row", ok_user, Reply::json(200, json::array()), ok_plans, "No profile found."},
        {"profile not a list", ok_user, Reply::json(200, profile_row(3)), ok_plans, "No profile found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.script("GET", "/auth/v1/user", {c.user});
        backend.script("GET", "/rest/v1/profiles", {c.profile});
        backend.script("GET", "/rest/v1/plans", {c.plans});
        auto overview = account.account_overview();
        ASSERT_FALSE(overview.ok());
        EXPECT_EQ(overview.error().rfind(c.answer_starts, 0), 0u) << overview.error();
    }
}

// No cached or stored session: each read stops before sending anything.
TEST_F(AccountReadsTest, SignedOutReadsAnswerTheSessionsSentence) {
    EXPECT_EQ(account.whoami().error(), "Not signed in.");
    EXPECT_EQ(account.credit_balance().error(), "Not signed in.");
    EXPECT_EQ(account.account_overview().error(), "Not signed in.");
    EXPECT_TRUE(backend.requests().empty());
}

}  // namespace
}  // namespace tavrine::test

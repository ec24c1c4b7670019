// Ending the session: clear_session and account deletion, on the in-memory credential store.
#include "account_fixture.h"

namespace tavrine::test {
namespace {

using nlohmann::json;

// Adds a signed-in helper and an agent stopper to the account fixture. stops is reset by hand in
// loops that sign in again.
class SessionEndTest : public AccountTest {
protected:
    // Signed in with a cached token and a stored refresh token.
    void sign_in() {
        // The stored refresh token is what has_account and later refreshes read.
        put_stored("rt-1");
        // Caches "access-1" directly, so the tests below can tell a cached token from a network
        // refresh.
        account::AccountTestPeer::remember_session(account, token_answer("access-1", std::nullopt));
    }
    // Counts the agent stops; taking SESSION inside proves the account let go of it first.
    account::AgentStopper stopper() {
        return [this] {
            account::AccountTestPeer::forget_session(account);
            ++stops;
        };
    }
    // Counts stopper calls across the test. It is not reset by sign_in.
    int stops = 0;
};

TEST_F(SessionEndTest, ClearSessionForgetsDeletesAndStopsTheAgent) {
    sign_in();
    ASSERT_TRUE(account.clear_session(stopper()).ok());
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(account.has_account());
    EXPECT_EQ(account.refresh_session().error(), "Not signed in.");
    // The sign-out must also drop the cached token, so refresh_session fails without reaching the
    // network.
    EXPECT_TRUE(backend.requests().empty()) << "the cached token is gone too";

    // Nothing to delete is no failure.
    ASSERT_TRUE(account.clear_session(stopper()).ok());
    // The stopper runs again on a second sign-out even though nothing was stored, so the agent is
    // stopped whether or not a token existed.
    EXPECT_EQ(stops, 2);
}

TEST_F(SessionEndTest, AStoreThatRefusesTheDeleteIsNotASuccessfulSignOut) {
    sign_in();
    // Here the store's own message comes back verbatim, whereas sign-in swaps store failures for
    // keyring_unavailable_text.
    store.fail_with("Platform secure storage failure: the keyring is locked");
    auto cleared = account.clear_session(stopper());
    ASSERT_FALSE(cleared.ok());
    EXPECT_EQ(cleared.error(), "Platform secure storage failure: the keyring is locked");
    EXPECT_EQ(stops, 1) << "the agent is stopped all the same";

    store.work_again();
    EXPECT_TRUE(account.has_account()) << "the token really is still there";
    // Reaching the token endpoint and getting "access-2" proves "access-1" was dropped from the
    // cache even though the delete failed.
    backend.script("POST", "/auth/v1/token", {Reply::json(200, token_answer("access-2", std::nullopt))});
    EXPECT_EQ(account.refresh_session().value(), "access-2") << "the cached session was forgotten";
}

// Absent reason or comment are sent as JSON null. Keys come out alphabetically ordered (comment,
// confirm, reason), and the free text keeps its spaces, its non-ASCII letters and its escaped
// quote and newline.
TEST_F(SessionEndTest, DeleteAccountSendsOnlyTheBearerTokenAndTheBody) {
    struct Case {
        std::optional<std::string> reason, comment;
        std::string body;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, R"({"comment":null,"confirm":true,"reason":null})"},
        {"other", "", R"({"comment":"","confirm":true,"reason":"other"})"},
        {"too_expensive", "  Ça coûte \"trop\"\n",
         R"({"comment":"  Ça coûte \"trop\"\n","confirm":true,"reason":"too_expensive"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Each round signs in again because the previous round's deletion ended the session.
        sign_in();
        backend.clear_requests();
        stops = 0;
        // An empty 200 body counts as an accepted deletion.
        backend.script("POST", "/functions/v1/delete-account", {Reply::text(200, "")});
        ASSERT_TRUE(account.delete_account(c.reason, c.comment, stopper()).ok());
        auto sent = backend.requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "POST");
        EXPECT_EQ(sent[0].target, "/functions/v1/delete-account");
        EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-1");
        EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
        // Unlike the auth endpoints, the deletion function gets no apikey header, only the bearer
        // token.
        EXPECT_FALSE(sent[0].has_header("apikey"));
        EXPECT_EQ(sent[0].body, c.body);
        EXPECT_EQ(stops, 1);
        // A successful deletion also removes the stored refresh token.
        EXPECT_FALSE(account.has_account());
    }
}

TEST_F(SessionEndTest, AFailedDeletionKeepsTheSessionTheTokenAndTheAgent) {
    struct Case {
        std::string name;
        Reply reply;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"404 with a message", Reply::json(404, {{"message", "No such account."}}), "No such account."},
        {"500 not JSON", Reply::text(500, "<html>oops</html>"), "The server answered 500."},
        {"unreachable", Reply::close_without_answer(), backend.url() + "/functions/v1/delete-account"},
    };
    // Signs in once for every row, because a failed deletion must leave the session as it found
    // it.
    sign_in();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.clear_requests();
        backend.script("POST", "/functions/v1/delete-account", {c.reply});
        auto deleted = account.delete_account("other", std::nullopt, stopper());
        ASSERT_FALSE(deleted.ok());
        EXPECT_EQ(deleted.error().rfind(c.answer, 0), 0u) << deleted.error();
        EXPECT_EQ(stops, 0);
        EXPECT_EQ(stored(), "rt-1");
        // "access-1" coming back from the cache, with the single request counted below, shows no
        // token refresh took place.
        EXPECT_EQ(account.refresh_session().value(), "access-1") << "still the cached session";
        EXPECT_EQ(backend.requests().size(), 1u);
    }
}

TEST_F(SessionEndTest, DeleteAccountWithoutASessionSendsNothing) {
    // With nothing stored, the deletion fails before any request.
    EXPECT_EQ(account.delete_account(std::nullopt, std::nullopt, stopper()).error(), "Not signed in.");
    put_stored("rt-1");
    // A refused refresh (400 invalid_grant) gives the session-expired text, and the deletion
    // request is not sent.
    backend.script("POST", "/auth/v1/token", {Reply::json(400, backend_errors::oauth("invalid_grant", "x"))});
    EXPECT_EQ(account.delete_account(std::nullopt, std::nullopt, stopper()).error(),
              "Your session expired. Please sign in again.");
    EXPECT_TRUE(backend.requests_to("/functions/v1/delete-account").empty());
    // The refused refresh ended the session itself; the deletion stopped nothing.
    EXPECT_EQ(stored(), std::nullopt);
    // The stopper was not called, since the deletion never got as far as ending the session.
    EXPECT_EQ(stops, 0);
}

TEST_F(SessionEndTest, AnAcceptedDeletionWhoseTokenCannotBeDeletedSaysSo) {
    sign_in();
    backend.script("POST", "/functions/v1/delete-account", {Reply::json(200, {{"deleted", true}})});
    // Only writes fail, after sign_in has already cached "access-1".
    store.fail_with("Platform secure storage failure: no keyring",
                    platform::MemoryCredentialStore::Failing::WritesOnly);
    // The backend accepts the deletion, yet the call reports the store's own failure text.
    EXPECT_EQ(account.delete_account(std::nullopt, std::nullopt, stopper()).error(),
              "Platform secure storage failure: no keyring");
    // The agent is stopped once even though the token could not be removed.
    EXPECT_EQ(stops, 1);
}

}  // namespace
}  // namespace tavrine::test

// The refresh token in the desktop's real credential store, seen from fresh processes.
// Runs under tests/support/with-keyring (a private D-Bus session with an unlocked keyring).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "account/account.h"
#include "platform/credential_store.h"

namespace {

// The probe's exit code, or -1 when popen failed or the process did not exit normally; the output
// holds standard output only, because popen with "r" captures nothing else.
struct ProbeAnswer {
    int status;
    std::string output;
};

// Runs the probe binary through the shell with the arguments appended unquoted, so they split on
// spaces. It reads standard output in 256-byte chunks until fread returns 0.
ProbeAnswer probe(const std::string& arguments) {
    const std::string command = std::string(KEYRING_PROBE) + " " + arguments;
    // With pclose as the deleter, the pipe is closed on the early return too; the handle is
    // released before the explicit pclose so it is not closed twice.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {-1, ""};
    std::string output;
    std::array<char, 256> chunk{};
    while (size_t n = fread(chunk.data(), 1, chunk.size(), pipe.get())) output.append(chunk.data(), n);
    const int status = pclose(pipe.release());
    // pclose returns a wait status; WIFEXITED and WEXITSTATUS turn it into the probe's own exit
    // code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Each probe is a new process, so a token read back can only have come from the credential store.
// The leading delete clears any earlier run's entry, the second store replaces the first, and
// deleting an absent entry still succeeds.
TEST(RealCredentialStore, RefreshTokenOutlivesTheProcessUntilDeleted) {
    ASSERT_EQ(probe("delete").status, 0);
    EXPECT_EQ(probe("has").output, "false");
    ASSERT_EQ(probe("store rt-first").status, 0);
    EXPECT_EQ(probe("has").output, "true");
    EXPECT_EQ(probe("read").output, "rt-first");
    ASSERT_EQ(probe("store rt-second").status, 0);
    EXPECT_EQ(probe("read").output, "rt-second");
    ASSERT_EQ(probe("delete").status, 0);
    EXPECT_EQ(probe("has").output, "false");
    EXPECT_EQ(probe("delete").status, 0) << "removing an absent entry is not an error";
}

// Two entries with one service and different users. Removing the first leaves the second, and
// reading a removed entry succeeds with an empty optional rather than failing. The second entry is
// removed at the end so nothing is left behind.
TEST(RealCredentialStore, EntriesAreKeptApartByServiceAndUser) {
    auto store = tavrine::platform::make_system_credential_store();
    const tavrine::platform::CredentialKey first{"app.tavrine-studio.test", "one"};
    const tavrine::platform::CredentialKey second{"app.tavrine-studio.test", "two"};
    ASSERT_TRUE(store->write(first, "secret-1").ok());
    ASSERT_TRUE(store->write(second, "secret-2").ok());
    EXPECT_EQ(store->read(first).value(), "secret-1");
    EXPECT_EQ(store->read(second).value(), "secret-2");
    ASSERT_TRUE(store->remove(first).ok());
    EXPECT_FALSE(store->read(first).value().has_value());
    EXPECT_EQ(store->read(second).value(), "secret-2");
    ASSERT_TRUE(store->remove(second).ok());
}

}  // namespace

// The page's commands through the real command table, against the fake backend, with the token
// in the real store; each host is a fresh process, as a restarted program would be.
#include "backend/fake_backend.h"
#include "host/dispatch_client.h"
#include "support/temp_env.h"

namespace {

using tavrine::test::DispatchClient;
using tavrine::test::FakeBackend;
using tavrine::test::Reply;

TEST(AccountCommands, SignInThroughTheTableSurvivesARestart) {
    tavrine::test::IsolatedHome home;  // its own data folders, and no Live of whoever runs the tests
    FakeBackend backend;
    // These variables point the host at the local backend and key.
    const std::vector<std::string> env = {"TAVRINE_BACKEND_URL=" + backend.url(),
                                          "TAVRINE_BACKEND_KEY=anon-key"};
    // The first token answer serves sign_in and brings rt-1. The second, with no refresh token,
    // serves the refresh that the restarted host needs before change_password.
    backend.script(
        "POST", "/auth/v1/token",
        {Reply::json(200, {{"access_token", "access-1"}, {"expires_in", 3600}, {"refresh_token", "rt-1"}}),
         Reply::json(200, {{"access_token", "access-2"}, {"expires_in", 3600}})});
    backend.script("PUT", "/auth/v1/user", {Reply::json(200, nlohmann::json::object())});
    {
        DispatchClient host({}, env);
        // An empty refresh token is answered with success (ok null), yet has_account stays false
        // just after.
        ASSERT_EQ(host.call("store_session", {{"refreshToken", ""}})["ok"], nullptr);
        EXPECT_EQ(host.call("has_account")["ok"], false);
        EXPECT_EQ(host.call("sign_in", {{"email", "me@example.com"}, {"password", "pw"}})["ok"], nullptr);
        EXPECT_EQ(host.call("has_account")["ok"], true);
        // A sign_in with no password answers an error string and sends no request; the final count
        // of two token requests depends on this.
        EXPECT_EQ(host.call("sign_in", {{"email", "me@example.com"}})["error"].is_string(), true);
    }
    DispatchClient restarted({}, env);
    EXPECT_EQ(restarted.call("has_account")["ok"], true);
    // The restarted host has no cached session, so it refreshes with rt-1 (the second token
    // request) and sends the PUT with access-2.
    EXPECT_EQ(restarted.call("change_password", {{"newPassword", "new-pw"}})["ok"], nullptr);
    auto refreshes = backend.requests_to("/auth/v1/token");
    ASSERT_EQ(refreshes.size(), 2u);
    EXPECT_EQ(refreshes[1].target, "/auth/v1/token?grant_type=refresh_token");
    EXPECT_EQ(refreshes[1].body, R"({"refresh_token":"rt-1"})");
    EXPECT_EQ(backend.requests_to("/auth/v1/user")[0].header("Authorization"), "Bearer access-2");
}

// A session without a Secret Service to keep the token in: the producer reads what to do, never
// the store's own words.
TEST(AccountCommands, ASignInWithoutAKeyringSaysWhatToDo) {
    tavrine::test::IsolatedHome home;
    FakeBackend backend;
    backend.script(
        "POST", "/auth/v1/token",
        {Reply::json(200, {{"access_token", "access-1"}, {"expires_in", 3600}, {"refresh_token", "rt-1"}})});
    // The bus address names a socket that does not exist, so there is no Secret Service. The token
    // answer does arrive, but keeping rt-1 fails, and the producer gets keyring_unavailable_text.
    DispatchClient host({}, {"TAVRINE_BACKEND_URL=" + backend.url(), "TAVRINE_BACKEND_KEY=anon-key",
                             "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tavrine-tests"});
    EXPECT_EQ(host.call("sign_in", {{"email", "me@example.com"}, {"password", "pw"}})["error"],
              tavrine::account::keyring_unavailable_text);
    EXPECT_EQ(host.call("store_session", {{"refreshToken", "rt-2"}})["error"],
              tavrine::account::keyring_unavailable_text);
    // Both failures are answered as errors, and the host still exits with 0.
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace

// Ending the session through the table: the agent, the cached session and the stored token go.
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The backend's URL and key, plus TAVRINE_KIT pointing at the given folder.
std::vector<std::string> backend_env(const FakeBackend& backend, const fs::path& kit) {
    return {"TAVRINE_BACKEND_URL=" + backend.url(), "TAVRINE_BACKEND_KEY=anon-key",
            "TAVRINE_KIT=" + kit.string()};
}

TEST(AccountCommands, SignOutStopsTheRunningAgentAndTheTokenStaysGoneAfterARestart) {
    tavrine::test::IsolatedHome home;  // its own data folders, and no Live of whoever runs the tests
    tavrine::test::TempDir scratch;
    fs::copy(TAVRINE_STAND_IN_ENGINE, scratch / "kit", fs::copy_options::recursive);
    FakeBackend backend;
    backend.script("POST", "/auth/v1/token",
                   {Reply::json(200, {{"access_token", "access-1"}, {"expires_in", 3600}})});
    const auto env = backend_env(backend, scratch / "kit");
    {
        DispatchClient host({}, env);
        ASSERT_EQ(host.call("store_session", {{"refreshToken", "rt-1"}})["ok"], nullptr);
        ASSERT_EQ(host.call("chat_send", {{"text", "hello"}})["ok"], nullptr);
        // Reads assistant events up to the done event; an empty event means the stream ended
        // first.
        for (auto event = host.next_event("assistant"); event != nlohmann::json{{"type", "done"}};
             event = host.next_event("assistant"))
            ASSERT_TRUE(event) << "the agent's answer stopped short";

        EXPECT_EQ(host.call("sign_out")["ok"], nullptr);
        EXPECT_EQ(host.next_event("assistant"), (nlohmann::json{{"type", "exit"}}))
            << "the agent was stopped";
        EXPECT_EQ(host.call("has_account")["ok"], false);
        EXPECT_EQ(host.call("whoami")["error"], "Not signed in.") << "the cached session is gone too";
        EXPECT_EQ(host.call("sign_out")["ok"], nullptr) << "signing out twice is fine";
        EXPECT_EQ(host.finish(), 0);
    }
    DispatchClient restarted({}, env);
    EXPECT_EQ(restarted.call("has_account")["ok"], false);
    // Only one refresh in the whole test: neither the second sign_out nor the restarted
    // has_account sends another token request.
    EXPECT_EQ(backend.requests_to("/auth/v1/token").size(), 1u);
}

TEST(AccountCommands, TheAccountsReadsAndDeletionThroughTheTable) {
    tavrine::test::IsolatedHome home;  // its own data folders, and no Live of whoever runs the tests
    tavrine::test::TempDir scratch;
    FakeBackend backend;
    backend.script("POST", "/auth/v1/token",
                   {Reply::json(200, {{"access_token", "access-1"}, {"expires_in", 3600}})});
    backend.script("POST", "/functions/v1/account-status", {Reply::json(200, {{"status", "none"}})});
    backend.script("GET", "/auth/v1/user", {Reply::json(200, {{"email", "me@example.com"}})});
    backend.script("GET", "/rest/v1/profiles",
                   {Reply::json(200, nlohmann::json::array({{{"credit_usd", 2}}}))});
    backend.script("GET", "/rest/v1/plans", {Reply::json(200, nlohmann::json::array())});
    backend.script("GET", "/rest/v1/usage_log", {Reply::json(200, nlohmann::json::array())});
    backend.script(
        "POST", "/functions/v1/delete-account",
        {Reply::json(500, {{"error", "Deletion is paused."}}), Reply::json(200, nlohmann::json::object())});
    const auto env = backend_env(backend, scratch / "no-kit");
    {
        DispatchClient host({}, env);
        ASSERT_EQ(host.call("store_session", {{"refreshToken", "rt-1"}})["ok"], nullptr);
        // The address arrives with spaces around it and is still answered.
        EXPECT_EQ(host.call("account_status", {{"email", " me@example.com "}})["ok"], "none");
        EXPECT_EQ(host.call("whoami")["ok"], "me@example.com");
        // credit_balance answers the first profile row as it is.
        EXPECT_EQ(host.call("credit_balance")["ok"], (nlohmann::json{{"credit_usd", 2}}));
        // No app_metadata in the user answer, so provider is null.
        EXPECT_EQ(host.call("account_overview")["ok"], (nlohmann::json{{"email", "me@example.com"},
                                                                       {"plans", nlohmann::json::array()},
                                                                       {"profile", {{"credit_usd", 2}}},
                                                                       {"provider", nullptr}}));
        EXPECT_EQ(host.call("account_usage", {{"since", "2024-05-01T00:00:00.000Z"}})["ok"],
                  nlohmann::json::array());
        EXPECT_EQ(host.call("account_usage", {{"since", "yesterday"}})["error"], "Invalid date.");

        // A 500 carrying an "error" field answers that field's text, and the account stays:
        // has_account is still true.
        EXPECT_EQ(host.call("delete_account", {{"reason", "other"}})["error"], "Deletion is paused.");
        EXPECT_EQ(host.call("has_account")["ok"], true);
        // The second deletion succeeds, and the stored token is gone at once.
        EXPECT_EQ(host.call("delete_account", {{"reason", nullptr}, {"comment", "bye"}})["ok"], nullptr);
        EXPECT_EQ(host.call("has_account")["ok"], false);
        EXPECT_EQ(host.finish(), 0);
    }
    auto deletions = backend.requests_to("/functions/v1/delete-account");
    ASSERT_EQ(deletions.size(), 2u);
    // Absent or null reason and comment both go out as null, "confirm":true is always added, and
    // the keys appear in sorted order.
    EXPECT_EQ(deletions[0].body, R"({"comment":null,"confirm":true,"reason":"other"})");
    EXPECT_EQ(deletions[1].body, R"({"comment":"bye","confirm":true,"reason":null})");
    // The deletion carries the bearer token but no apikey, unlike the reads.
    EXPECT_FALSE(deletions[1].has_header("apikey"));
    EXPECT_EQ(deletions[1].header("Authorization"), "Bearer access-1");
    // One refresh serves every read and both deletions.
    EXPECT_EQ(backend.requests_to("/auth/v1/token").size(), 1u);

    DispatchClient restarted({}, env);
    // A fresh process confirms that the deletion removed the stored token.
    EXPECT_EQ(restarted.call("has_account")["ok"], false);
}

}  // namespace

// report_problem through the real command table, with the refresh token in the real credential
// store. Runs under tests/support/with-keyring.

#include <gtest/gtest.h>

#include "backend/fake_backend.h"
#include "host/dispatch_client.h"
#include "support/temp_env.h"

namespace {

using tavrine::test::DispatchClient;
using tavrine::test::FakeBackend;
using tavrine::test::Reply;

TEST(ReportCommand, ASignedInReportArrivesWithItsDiagnostics) {
    tavrine::test::IsolatedHome home;
    tavrine::test::write_file(home.home() / ".local/state/Tavrine Studio/logs/tavrine.log",
                              "1 [assistant] token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ4In0.c2ln\n");
    FakeBackend backend;
    backend.script("POST", "/auth/v1/token",
                   {Reply::json(200, {{"access_token", "access-1"}, {"expires_in", 3600}})});
    backend.script("POST", "/rest/v1/problem_reports", {Reply::empty(201)});
    DispatchClient host({}, {"TAVRINE_BACKEND_URL=" + backend.url(), "TAVRINE_BACKEND_KEY=anon-key"});

    EXPECT_EQ(host.call("report_problem", {{"message", " \n "}, {"details", true}})["error"],
              "Say in a few words what happened.");
    ASSERT_EQ(host.call("store_session", {{"refreshToken", ""}})["ok"], nullptr);
    EXPECT_EQ(host.call("report_problem", {{"message", "Live froze"}, {"details", true}})["error"],
              "Sign in to send a report, or email support.");
    EXPECT_TRUE(backend.requests_to("/rest/v1/problem_reports").empty());

    ASSERT_EQ(host.call("store_session", {{"refreshToken", "rt-1"}})["ok"], nullptr);
    EXPECT_EQ(host.call("report_problem", {{"message", "Live froze"}, {"details", true}})["ok"], nullptr);
    const auto reports = backend.requests_to("/rest/v1/problem_reports");
    ASSERT_EQ(reports.size(), 1u);
    const nlohmann::json body = reports[0].json_body();
    EXPECT_EQ(body["app_version"], "0.1.1");
    EXPECT_EQ(body["excerpt"], nullptr) << "an absent excerpt is null";
    EXPECT_EQ(body["message"], "Live froze");
    EXPECT_EQ(body["diagnostics"]["app"], "0.1.1");
    EXPECT_EQ(body["diagnostics"]["os"], "linux (x86_64)");
    EXPECT_EQ(body["diagnostics"]["app_log"], "1 [assistant] token [redacted]");
    EXPECT_TRUE(body["diagnostics"]["live"].contains("connected"));
    EXPECT_EQ(reports[0].header("authorization"), "Bearer access-1");
}

}  // namespace

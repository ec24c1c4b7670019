// A backend that answers 200 with a page that is not JSON, as a network's sign-in page (a hotel's,
// a café's) does in the backend's place: every command that reads the answer says so in words a
// producer can act on, never the JSON parser's.

#include <gtest/gtest.h>

#include "account/account_fixture.h"
#include "account/backend_http.h"

namespace tavrine::test {
namespace {

const std::string portal_page =
    "<!DOCTYPE html><html><head><title>Welcome</title></head><body>Accept the terms to go on</body></html>";

const std::vector<std::pair<std::string, std::string>> every_endpoint = {
    {"POST", "/auth/v1/token"},
    {"GET", "/auth/v1/user"},
    {"PUT", "/auth/v1/user"},
    {"POST", "/auth/v1/recover"},
    {"POST", "/auth/v1/verify"},
    {"POST", "/functions/v1/account-status"},
    {"POST", "/functions/v1/delete-account"},
    {"GET", "/rest/v1/profiles"},
    {"GET", "/rest/v1/plans"},
    {"GET", "/rest/v1/usage_log"},
};

class CaptivePortal : public AccountTest {
protected:
    // Every endpoint answers the page, or all but the session's refresh, which gives a session.
    void answer_the_page(bool session_refreshes) {
        for (const auto& [method, path] : every_endpoint)
            backend.script(method, path, {Reply::text(200, portal_page)});
        if (session_refreshes)
            backend.script("POST", "/auth/v1/token",
                           {Reply::json(200, token_answer("access-1", "refresh-2"))});
    }
};

struct Command {
    const char* name;
    std::function<std::string(account::Account&)> run;  // the error, or "ok"
    bool reads_after_refresh;                           // its own answer is read after a session refresh
};

std::string outcome(const Status& status) {
    return status.ok() ? "ok" : status.error();
}
template <typename T>
std::string outcome(const Result<T>& result) {
    return result.ok() ? "ok" : result.error();
}

std::vector<Command> commands() {
    return {
        {"sign_in", [](account::Account& a) { return outcome(a.sign_in("m@example.com", "pw")); }, false},
        {"set_password_with_code",
         [](account::Account& a) {
             return outcome(a.set_password_with_code("m@example.com", "123456", "new-pw"));
         },
         false},
        {"change_password", [](account::Account& a) { return outcome(a.change_password("new-pw")); }, false},
        {"whoami", [](account::Account& a) { return outcome(a.whoami()); }, true},
        {"account_overview", [](account::Account& a) { return outcome(a.account_overview()); }, true},
        {"account_usage",
         [](account::Account& a) { return outcome(a.account_usage("2026-01-01T00:00:00Z")); }, true},
        {"credit_balance", [](account::Account& a) { return outcome(a.credit_balance()); }, true},
        {"delete_account",
         [](account::Account& a) { return outcome(a.delete_account(std::nullopt, std::nullopt, [] {})); },
         false},
    };
}

TEST_F(CaptivePortal, EveryCommandThatReadsTheAnswerSaysSoInWords) {
    for (bool session_refreshes : {false, true}) {
        for (const Command& command : commands()) {
            if (session_refreshes && !command.reads_after_refresh) continue;
            SCOPED_TRACE(std::string(command.name) +
                         (session_refreshes ? ", after a refresh" : ", everywhere"));
            put_stored("refresh-1");
            advance(std::chrono::hours(2));  // no cached session: each command refreshes
            answer_the_page(session_refreshes);
            const std::string error = command.run(account);
            EXPECT_EQ(error, account::unreadable_answer_text);
            EXPECT_EQ(error.find("parse"), std::string::npos);
        }
    }
}

TEST_F(CaptivePortal, CommandsThatDoNotReadTheAnswerAreUnchanged) {
    answer_the_page(false);
    EXPECT_EQ(account.account_status("m@example.com"), "limited");
    EXPECT_TRUE(account.request_password_reset("m@example.com").ok());
    EXPECT_TRUE(account.set_new_password("access-x", "new-pw").ok());
    EXPECT_TRUE(account.store_session("rt-given").ok());
}

}  // namespace
}  // namespace tavrine::test

#pragma once
// An account wired to a fake backend, an in-memory credential store and a clock the test moves.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "account/account.h"
#include "backend/fake_backend.h"
#include "platform/memory_credential_store.h"
#include "support/account_peer.h"

namespace tavrine::test {

inline constexpr char test_anon_key[] = "anon-key-for-tests";

class AccountTest : public ::testing::Test {
protected:
    using Clock = std::chrono::steady_clock;

    account::AccountOptions options() {
        account::AccountOptions options;
        options.backend = {backend.url(), test_anon_key};
        options.store = &store;
        options.now = [this] { return Clock::time_point(std::chrono::seconds(clock_seconds.load())); };
        // A silent server must fail fast in tests.
        options.http.stall_timeout = std::chrono::seconds(1);
        options.http.connect_timeout = std::chrono::milliseconds(2000);
        return options;
    }

    void advance(std::chrono::seconds by) { clock_seconds += by.count(); }
    std::optional<std::string> stored() {
        return store.read({"app.tavrine-studio.studio", "supabase-refresh-token"}).value();
    }
    void put_stored(const std::string& token) {
        ASSERT_TRUE(store.write({"app.tavrine-studio.studio", "supabase-refresh-token"}, token).ok());
    }

    FakeBackend backend;
    platform::MemoryCredentialStore store;
    std::atomic<long long> clock_seconds{1'000'000};
    account::Account account{options()};
};

// The calls that speak for no one: exactly one POST to `target` with the anonymous key, as
// JSON holding exactly `body`, and no bearer token.
inline void expect_one_anonymous_post(const std::vector<RecordedRequest>& sent, const std::string& target,
                                      const std::string& body) {
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, target);
    EXPECT_EQ(sent[0].header("apikey"), test_anon_key);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(sent[0].has_header("Authorization"));
    EXPECT_EQ(sent[0].body, body);
}

inline nlohmann::json token_answer(const std::string& access, const std::optional<std::string>& refresh,
                                   nlohmann::json expires_in = 3600) {
    nlohmann::json answer = {{"access_token", access}, {"token_type", "bearer"}, {"expires_in", expires_in}};
    if (refresh) answer["refresh_token"] = *refresh;
    return answer;
}

}  // namespace tavrine::test

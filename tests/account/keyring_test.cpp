// The refresh token in the desktop's real credential store, seen from fresh processes.
// Runs under tests/support/with-keyring (a private D-Bus session with an unlocked keyring).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/credential_store.h"

namespace {

struct ProbeAnswer {
    int status;
    std::string output;
};

ProbeAnswer probe(const std::string& arguments) {
    const std::string command = std::string(KEYRING_PROBE) + " " + arguments;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {-1, ""};
    std::string output;
    std::array<char, 256> chunk{};
    while (size_t n = fread(chunk.data(), 1, chunk.size(), pipe.get())) output.append(chunk.data(), n);
    const int status = pclose(pipe.release());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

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

TEST(RealCredentialStore, EntriesAreKeptApartByServiceAndUser) {
    auto store = tavrine::make_system_credential_store();
    const tavrine::CredentialKey first{"app.tavrine-studio.test", "one"};
    const tavrine::CredentialKey second{"app.tavrine-studio.test", "two"};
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

/*
 * Checks that libcurl is loaded into the process only when the first request asks for it, and that
 * a library file that cannot serve is refused with its reason. The first test runs in a child
 * process and reads the process's memory map before and after calling platform::curl_library().
 * The second test gives open_curl_library one file that does not exist and one real library that
 * has no curl_easy_init.
 */
#include "platform/curl_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

using namespace tavrine;

namespace {

// Matches a substring anywhere in each line of /proc/self/maps, so any mapped file whose path
// contains the text counts, whatever its version suffix.
bool mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(library) != std::string::npos) return true;
    return false;
}

}  // namespace

// A start must not wait for libcurl and the TLS, directory and SSH libraries it brings.
TEST(CurlLibrary, IsOpenedByTheFirstRequestNotAtStart) {
    // A process of its own: other tests of this program may have sent requests already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits 0 only if libcurl was absent at first, curl_library() succeeded, libcurl is
    // then mapped and easy_init was resolved. Each failing step prints its reason to stderr before
    // exiting 1. The empty pattern accepts any stderr, so only the exit code decides.
    EXPECT_EXIT(
        {
            if (mapped("libcurl")) {
                std::cerr << "libcurl was loaded at start" << std::endl;
                std::exit(1);
            }
            auto curl = platform::curl_library();
            if (!curl.ok()) {
                std::cerr << curl.error() << std::endl;
                std::exit(1);
            }
            std::exit(mapped("libcurl") && curl.value()->easy_init != nullptr ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(CurlLibrary, ALibraryThatCannotServeIsRefusedWithTheReason) {
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"libtavrine-no-such-curl.so.4",
         "libcurl could not be opened: libtavrine-no-such-curl.so.4: cannot open shared object file"},
        {"libc.so.6", "libcurl could not be opened: libc.so.6 has no curl_easy_init"},
    };
    for (const auto& c : cases) {
        // The error is compared by prefix because the loader's message may carry more text after
        // the reason. libc.so.6 opens, so the refusal there comes from the missing symbol, not
        // from the loader.
        auto opened = platform::open_curl_library(c.file);
        ASSERT_FALSE(opened.ok()) << c.file;
        EXPECT_EQ(opened.error().rfind(c.reason, 0), 0u) << opened.error();
    }
}

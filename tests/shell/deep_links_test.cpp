#include "shell/deep_links.h"

#include <gtest/gtest.h>

#include "core/json_text.h"
#include "shell/external_address.h"
#include "support/recording_emitter.h"

using namespace tavrine;
using namespace tavrine::shell;
using tavrine::test::RecordingEmitter;

namespace {

const std::vector<std::string> schemes = {"tavrine-studio"};

}  // namespace

TEST(DeepLinks, OnlyOneArgumentWithTheProgramsSchemeCounts) {
    struct Case {
        std::vector<std::string> argv;
        std::optional<std::string> link;
    };
    const std::vector<Case> cases = {
        {{"tavrine-studio", "tavrine-studio://auth-callback#access_token=a&type=recovery"},
         "tavrine-studio://auth-callback#access_token=a&type=recovery"},
        {{"tavrine-studio", "TAVRINE-STUDIO://auth-callback#x"}, "tavrine-studio://auth-callback#x"},
        {{"tavrine-studio"}, std::nullopt},
        {{"tavrine-studio", "tavrine-studio://a", "tavrine-studio://b"}, std::nullopt},
        {{"tavrine-studio", "https://example.com/"}, std::nullopt},
        {{"tavrine-studio", "auth-callback"}, std::nullopt},
        {{"tavrine-studio", "tavrine-studio://auth callback"}, std::nullopt},
        {{"tavrine-studio", "--flag"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(deep_link_of_command_line(c.argv, schemes), c.link) << c.argv.back();
}

TEST(DeepLinks, ForwardsEveryUrlInOrderOrNoneAtAll) {
    RecordingEmitter events;
    forward_deep_links(json::array({"tavrine-studio://one", "TAVRINE-STUDIO://two"}), events);
    ASSERT_EQ(events.events().size(), 2u);
    EXPECT_EQ(events.events()[0], (std::pair<std::string, json>{"deep-link", "tavrine-studio://one"}));
    EXPECT_EQ(events.events()[1], (std::pair<std::string, json>{"deep-link", "tavrine-studio://two"}));

    RecordingEmitter later;
    forward_deep_links(json::array({"tavrine-studio://one", "not a url"}), later);
    forward_deep_links(json::array({"tavrine-studio://one", 5}), later);
    forward_deep_links(json("tavrine-studio://one"), later);
    EXPECT_TRUE(later.events().empty());
}

TEST(DeepLinks, TheServiceKeepsTheLastListAndTellsItsListeners) {
    DeepLinkService service;
    EXPECT_FALSE(service.current().has_value());
    RecordingEmitter events;
    service.listen([&](const json& urls) { forward_deep_links(urls, events); });
    service.set_current({"tavrine-studio://a"});
    service.raise_new_urls({"tavrine-studio://a"});
    EXPECT_EQ(service.current(), std::vector<std::string>{"tavrine-studio://a"});
    ASSERT_EQ(events.events().size(), 1u);
}

TEST(ExternalAddresses, OnlyWebMailAndTelephoneAddressesOpen) {
    for (const char* allowed : {"https://tavrine.app/help", "http://localhost:8080/x", "mailto:support@tavrine.app?subject=Hi",
                                "tel:+4912345", "HTTPS://example.com"})
        EXPECT_TRUE(is_openable_address(allowed)) << allowed;
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "relative/path", "/usr/bin/xterm",
                                "https:", "https:/x", "mailto:", "smb://host/share", "https://a b", "",
                                "tavrine-studio://auth-callback", "https://x\n--help"})
        EXPECT_FALSE(is_openable_address(refused)) << refused;
}

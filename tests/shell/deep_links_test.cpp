/*
 * Checks how the shell treats the program's own link scheme and addresses handed to the system:
 * which command-line argument counts as a deep link and how it is percent-encoded, which arguments
 * a restart keeps, how link lists become "deep-link" events, how the link service keeps and
 * announces its list, and which web, mail and telephone addresses may open. The tests are
 * table-driven: a list of inputs with the expected result, checked in a loop that prints the input
 * on failure. Forwarding and the service are observed through a recording emitter that keeps each
 * event's name and payload in order.
 */
#include "shell/deep_links.h"

#include <gtest/gtest.h>

#include "core/json_text.h"
#include "shell/external_address.h"
#include "support/recording_emitter.h"

using namespace tavrine;
using namespace tavrine::shell;
using tavrine::test::RecordingEmitter;

namespace {

// The one scheme these tests treat as the program's own; the upper-case rows show it is matched
// without regard to letter case.
const std::vector<std::string> schemes = {"tavrine-studio"};

}  // namespace

// A link is taken only when exactly one argument carries the scheme followed by "//": two such
// arguments, a bare word, a flag, another scheme or an opaque "scheme:" form with a blank give
// none. The scheme comes back lower-cased, and blanks, quotes, angle brackets, backticks and
// non-ASCII bytes are percent-encoded, while an escape already present, such as %20, is left as it
// is. A control character anywhere, or a blank at either end, refuses the argument outright.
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
        // Blanks and quotes in the path, query and fragment are handed on percent-encoded.
        {{"tavrine-studio",
          "tavrine-studio://auth-callback#error_description=Email link is invalid&type=recovery"},
         "tavrine-studio://auth-callback#error_description=Email%20link%20is%20invalid&type=recovery"},
        {{"tavrine-studio", "tavrine-studio://auth-callback/a b?c d\"#e\"<f>`"},
         "tavrine-studio://auth-callback/a%20b?c%20d%22#e%22%3Cf%3E%60"},
        {{"tavrine-studio", "tavrine-studio://auth-callback#caf\u00e9"},
         "tavrine-studio://auth-callback#caf%C3%A9"},
        {{"tavrine-studio", "tavrine-studio://auth-callback#done%20already"},
         "tavrine-studio://auth-callback#done%20already"},
        // Control characters anywhere, and a blank at the end, are never part of a link.
        {{"tavrine-studio", "tavrine-studio://auth-callback#a\tb"}, std::nullopt},
        {{"tavrine-studio", "tavrine-studio://auth-callback#a\nb"}, std::nullopt},
        {{"tavrine-studio", "tavrine-studio://auth-callback#a "}, std::nullopt},
        {{"tavrine-studio", " tavrine-studio://auth-callback#a"}, std::nullopt},
        {{"tavrine-studio", "tavrine-studio:opaque path"}, std::nullopt},
    };
    // The last argument is printed on failure, since it is the one most rows vary.
    for (const auto& c : cases)
        EXPECT_EQ(deep_link_of_command_line(c.argv, schemes), c.link) << c.argv.back();
}

// What a restart after an update starts the program with: the link it was started with was
// handled then and must not be handled again.
TEST(DeepLinks, ARestartKeepsEveryArgumentButTheLinks) {
    // Shadows the file-wide list with the same single scheme.
    const std::vector<std::string> schemes = {"tavrine-studio"};
    struct Case {
        std::vector<std::string> argv;
        std::vector<std::string> restart;
    };
    // Arguments that start with the scheme, in any letter case and with or without "//", are
    // dropped. An argument that holds a link only after a prefix such as --x=, one that is just
    // the bare scheme name, and the program path at index 0 are kept, in their order.
    const std::vector<Case> cases = {
        {{"/opt/tavrine/tavrine-studio"}, {"/opt/tavrine/tavrine-studio"}},
        {{"tavrine-studio", "tavrine-studio://reset-password#access_token=spent"}, {"tavrine-studio"}},
        {{"tavrine-studio", "--trace", "TAVRINE-Studio:auth-callback#a", "--x=tavrine-studio://y"},
         {"tavrine-studio", "--trace", "--x=tavrine-studio://y"}},
        {{"tavrine-studio", "https://example.com/a", "tavrine-studio"},
         {"tavrine-studio", "https://example.com/a", "tavrine-studio"}},
        // The program's own path is never taken for a link.
        {{"tavrine-studio:odd", "tavrine-studio://a"}, {"tavrine-studio:odd"}},
    };
    for (const auto& c : cases) EXPECT_EQ(restart_command_line(c.argv, schemes), c.restart) << c.argv.back();
}

// Forwarding is all or nothing: a list whose entries are all links gives one "deep-link" event per
// entry, in list order and with the scheme lower-cased. A list with one non-link string or one
// non-string, or a lone string instead of a list, emits nothing, so the second emitter is still
// empty after three calls.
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

// set_current stores the list that current() returns, and raise_new_urls hands a list to every
// listener. A single recorded event therefore shows that raise_new_urls told the listener once and
// that set_current told no one.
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

// Only http, https, mailto and tel open, with the scheme matched in any letter case. A scheme with
// nothing after it, a single slash, a blank, an embedded line break, another scheme, a plain path
// or empty text is refused.
TEST(ExternalAddresses, OnlyWebMailAndTelephoneAddressesOpen) {
    for (const char* allowed :
         {"https://tavrine.app/help", "http://localhost:8080/x", "mailto:support@tavrine.app?subject=Hi",
          "tel:+4912345", "HTTPS://example.com"})
        EXPECT_TRUE(is_openable_address(allowed)) << allowed;
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "relative/path",
                                "/usr/bin/xterm", "https:", "https:/x", "mailto:", "smb://host/share",
                                "https://a b", "", "tavrine-studio://auth-callback", "https://x\n--help"})
        EXPECT_FALSE(is_openable_address(refused)) << refused;
}

// An http or https address needs a host right after "//", so an empty host, a third slash or a
// backslash refuses it, while "//" later in the path or query is fine. A mailto address needs a
// recipient and may carry no attach key, whether upper-case, mixed-case, percent-encoded or
// without a value, and no attachment key; "attach" inside a value, or a key such as attached,
// still opens.
TEST(ExternalAddresses, WebAddressesWithoutAHostAndMailThatAttachesAFileNeverOpen) {
    for (const char* allowed : {
             "https://tavrine.app",
             "https://tavrine.app/",
             "http://user@tavrine.app/a//b",
             "https://tavrine.app/?next=//elsewhere",
             "mailto:support@tavrine.app?subject=Attach%20a%20file&body=attach",
             "mailto:support@tavrine.app?attached=1",
             "mailto:support@tavrine.app?cc=a@b.c&subject=attach=no",
         })
        EXPECT_TRUE(is_openable_address(allowed)) << allowed;
    for (const char* refused : {
             "http:////evil",
             "https:///",
             "https:///evil.example",
             "https://?q=1",
             "https://#x",
             "http://\\evil",
             "mailto:a@b.c?attach=/home/user/.ssh/id_rsa",
             "mailto:a@b.c?subject=Hi&attach=~/.bashrc",
             "mailto:a@b.c?ATTACH=/etc/passwd",
             "mailto:a@b.c?Attach=x",
             "mailto:a@b.c?%61ttach=x",
             "mailto:a@b.c?attachment=x",
             "mailto:?attach=x",
             "mailto:a@b.c?attach",
         })
        EXPECT_FALSE(is_openable_address(refused)) << refused;
}

// Letters and symbols of any script, emoji and a visible hyphen are allowed. Any invisible space,
// directional mark, joiner, format, tag or control code point refuses the address, and so does
// text that is not valid UTF-8, including overlong forms and encoded surrogates.
TEST(ExternalAddresses, HiddenCharactersAndBrokenTextNeverOpen) {
    for (const char* shown : {
             "https://tavrine.app/caf\u00e9?q=\u65e5\u672c",
             "https://tavrine.app/\u0645\u0631\u062d\u0628\u0627",  // Arabic letters
             "https://tavrine.app/\U0001F3B5",                      // an emoji
             "https://tavrine.app/\u2010x",                         // a visible hyphen
         })
        EXPECT_TRUE(is_openable_address(shown)) << shown;
    for (const char* refused : {
             "https://tavrine.app/\u00a0x",        // no-break space
             "https://tavrine.app/\u2003x",        // em space
             "https://tavrine.app/\u3000x",        // ideographic space
             "https://tavrine.app/\u2028x",        // line separator
             "https://tavrine.app/\u0085x",        // next line, a C1 control
             "https://tavrine.app/\u009bx",        // C1 control sequence introducer
             "https://tavrine.app/\u202egnp.exe",  // right-to-left override
             "https://tavrine.app/\u2066x\u2069",  // isolates
             "https://tavrine.app/\u200fx",        // right-to-left mark
             "mailto:a@b.c\u061c",                 // Arabic letter mark
             "https://tavrine.app\u200b.evil/",    // zero-width space
             "https://\ufefftavrine.app/",         // byte order mark
             "https://tavrine.app/\u200dx",        // zero-width joiner
             "https://tavrine.app/\u2060x",        // word joiner
             "https://tavrine.app/\u00adx",        // soft hyphen
             "https://tavrine.app/\u206fx",        // nominal digit shapes
             "https://tavrine.app/\ufff9x",        // interlinear annotation anchor
             "https://tavrine.app/\U000e0041x",    // a tag character
             "tel:+49\u200b12345",                 // zero-width space in a number
             "https://tavrine.app/\x7f",           // delete
             "https://tavrine.app/\xff",           // not UTF-8
             "https://tavrine.app/\xc0\xaf",       // overlong "/"
             "https://tavrine.app/\xed\xa0\x80",   // a surrogate
         })
        EXPECT_FALSE(is_openable_address(refused)) << refused;
}

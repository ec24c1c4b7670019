#include "shell/external_address.h"

#include <string_view>

#include "core/percent_text.h"
#include "core/utf8.h"
#include "platform/opener.h"
#include "shell/deep_links.h"

namespace tavrine::shell {

namespace {

// Unicode's format characters (general category Cf, as of Unicode 15): zero-width spaces and
// joiners, the byte order mark, the marks that reorder text from right to left, invisible
// operators and tags. None shows, and a link never needs one.
bool is_unicode_format_character(char32_t c) {
    static constexpr struct {
        char32_t first, last;
    } ranges[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    for (const auto& range : ranges)
        if (c >= range.first && c <= range.last) return true;
    return false;
}

// Characters that change how an address reads without showing: controls, every kind of white
// space, and the format characters.
bool is_hidden_character(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    return is_unicode_white_space(c) || is_unicode_format_character(c);
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A web address names a host: "http:////evil" and "https:///" name none, and a browser would
// read the next path part as one.
bool names_a_host(std::string_view rest) {
    if (rest.rfind("//", 0) != 0) return false;
    const std::string_view authority = rest.substr(2, rest.find_first_of("/?#\\", 2) - 2);
    return !authority.empty();
}

// A mail address asks the mail program to write a message; "attach" (or "attachment") asks it to
// add one of this computer's files to it, which a link never means to.
bool asks_for_an_attachment(std::string_view rest) {
    const auto query = rest.find('?');
    if (query == std::string_view::npos) return false;
    std::string_view fields = rest.substr(query + 1);
    while (true) {
        const auto end = fields.find('&');
        const std::string_view field = fields.substr(0, end);
        const std::string name = lower_ascii(percent_decode(field.substr(0, field.find('='))));
        if (name == "attach" || name == "attachment") return true;
        if (end == std::string_view::npos) return false;
        fields.remove_prefix(end + 1);
    }
}

// Well-formed UTF-8 without a hidden character.
bool is_plain_text(const std::string& text) {
    if (!is_valid_utf8(text)) return false;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (is_hidden_character(c)) return false;
        i += length;
    }
    return true;
}

}  // namespace

bool is_openable_address(const std::string& url) {
    if (!is_plain_text(url)) return false;
    auto normal = normalised_url(url);
    if (!normal) return false;
    const std::string scheme = normal->substr(0, normal->find(':'));
    const std::string rest = normal->substr(scheme.size() + 1);
    if (scheme == "http" || scheme == "https") return names_a_host(rest);
    if (scheme == "mailto") return !rest.empty() && !asks_for_an_attachment(rest);
    if (scheme == "tel") return !rest.empty();
    return false;
}

Status open_external_address(const std::string& url) {
    if (!is_openable_address(url)) return error(refused_address_text);
    return platform::open_url(*normalised_url(url));
}

}  // namespace tavrine::shell

#include "shell/external_address.h"

#include "core/utf8.h"
#include "platform/opener.h"
#include "shell/deep_links.h"

namespace tavrine::shell {

namespace {

// Characters that change how an address reads without showing: controls, every kind of white
// space, and the marks that reorder text from right to left.
bool is_hidden_character(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if (is_unicode_white_space(c)) return true;
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Well-formed UTF-8 without a hidden character.
bool is_plain_text(const std::string& text) {
    if (!is_valid_utf8(text)) return false;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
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
    if (scheme == "http" || scheme == "https") return rest.rfind("//", 0) == 0 && rest.size() > 2;
    if (scheme == "mailto" || scheme == "tel") return !rest.empty();
    return false;
}

Status open_external_address(const std::string& url) {
    if (!is_openable_address(url)) return error(refused_address_text);
    return platform::open_url(*normalised_url(url));
}

}  // namespace tavrine::shell

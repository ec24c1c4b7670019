/*
 * Writes bytes as "%XX" escapes and reads them back; decoding takes hex digits of either case, so
 * it undoes what percent_encode writes.
 */
#include "core/percent_text.h"

namespace tavrine {

std::string percent_encode(std::string_view bytes, std::string_view escaped) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x21 || c > 0x7E || escaped.find(static_cast<char>(c)) != std::string_view::npos) {
            out += '%';
            // High nibble first: a space, 0x20, becomes "%20".
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after the "%"; "%4" or "%zz" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            // The decoded byte is not scanned again, so "%2541" gives "%41", not "A".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace tavrine

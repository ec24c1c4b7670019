/*
 * Checks, repairs and trims UTF-8 text. decode_at reads one character with the strict ranges of
 * well-formed UTF-8 and reports either its length or how many bytes of an ill-formed sequence to
 * skip. is_valid_utf8, lossy_utf8 and both trims step through the text with it. Trimming removes
 * only well-formed white-space characters, so an ill-formed byte stops it.
 */
#include "core/utf8.h"

#include <cstdint>

namespace tavrine {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

struct Decoded {
    char32_t code_point;
    size_t length;        // bytes of a well-formed character; 0 when ill-formed
    size_t valid_prefix;  // bytes that start a well-formed character, at least 1
};

// Decodes one character at `at`, with the byte ranges of well-formed UTF-8 (no overlongs, no
// surrogates, nothing past U+10FFFF).
Decoded decode_at(std::string_view text, size_t at) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(at);
    if (lead < 0x80) return {lead, 1, 1};

    size_t length;
    char32_t value;
    // The first continuation byte is narrowed per lead byte. After E0 it must be A0..BF and after
    // F0 90..BF, which rejects overlong forms. After ED it must be 80..9F, which excludes
    // surrogates. After F4 it must be 80..8F, which stops at U+10FFFF. Example: E0 80 80 fails at
    // its second byte.
    uint8_t low = 0x80, high = 0xBF;  // range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // C0, C1, F5..FF and stray continuation bytes 80..BF are ill-formed alone and skipped one
        // byte at a time.
        return {0, 0, 1};
    }

    for (size_t i = 1; i < length; ++i) {
        // A cut or broken sequence is skipped by the i bytes read so far, so the byte that broke
        // it is decoded afresh. Example: E2 82 41 gives one replacement, then "A".
        if (at + i >= text.size()) return {0, 0, i};
        uint8_t next = byte(at + i);
        uint8_t lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
        if (next < lo || next > hi) return {0, 0, i};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length, length};
}

bool is_white_space_code(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
    return is_white_space_code(c);
}

bool is_valid_utf8(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
        Decoded one = decode_at(bytes, at);
        if (!one.length) return false;
        at += one.length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string text;
    // Only a first guess: each replacement is three bytes for as little as one input byte, so
    // repaired text can grow past it.
    text.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        Decoded one = decode_at(bytes, at);
        if (one.length) {
            text.append(bytes.substr(at, one.length));
            at += one.length;
        } else {
            text.append(replacement);
            at += one.valid_prefix;
        }
    }
    return text;
}

std::string trim_white_space(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    // From the front, character by character.
    while (begin < end) {
        Decoded one = decode_at(text, begin);
        if (!one.length || !is_unicode_white_space(one.code_point)) break;
        begin += one.length;
    }
    // From the back: find where the last character starts, then test it.
    while (end > begin) {
        size_t start = end - 1;
        // Backs over at most three continuation bytes, never past begin, to the likely lead byte.
        // The decoded length must then end exactly at end; otherwise trimming stops. Example: "a"
        // followed by a lone 80 backs up to "a", decodes length 1 rather than 2, and stops.
        while (start > begin && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80 && end - start < 4)
            --start;
        Decoded one = decode_at(text, start);
        if (one.length != end - start || !is_unicode_white_space(one.code_point)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

// Uses the same back-scan as trim_white_space, with 0 as the floor. It returns a view into the
// caller's text, valid only as long as that text lives.
std::string_view trim_trailing_white_space(std::string_view text) {
    size_t end = text.size();
    while (end > 0) {
        size_t start = end - 1;
        while (start > 0 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        Decoded one = decode_at(text, start);
        if (one.length != end - start || !is_unicode_white_space(one.code_point)) break;
        end = start;
    }
    return text.substr(0, end);
}

}  // namespace tavrine

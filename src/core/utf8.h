#pragma once
// UTF-8 text from outside (files, child processes, the page): checking, repairing and trimming.
// Well-formed means no overlong forms, no surrogates and nothing past U+10FFFF.

#include <string>
#include <string_view>

namespace tavrine {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Unicode's White_Space property.
bool is_unicode_white_space(char32_t c);

// Without Unicode white space at either end; ill-formed bytes are never trimmed.
std::string trim_white_space(std::string_view text);

// Without Unicode white space at its end; white space at the start stays.
std::string_view trim_trailing_white_space(std::string_view text);

}  // namespace tavrine

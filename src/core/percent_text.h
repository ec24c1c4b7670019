#pragma once
// "%XX" escapes: an address's path and fields, and names kept as ASCII text.

#include <string>
#include <string_view>

namespace tavrine {

// The bytes with every byte of `escaped`, and every byte outside printable ASCII (blanks and
// controls included), written as "%" and two upper-case hex digits.
std::string percent_encode(std::string_view bytes, std::string_view escaped);

// The text with every "%" and two hex digits replaced by that byte; a "%" without two hex digits
// after it stays as it is. The bytes are not checked to be UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace tavrine

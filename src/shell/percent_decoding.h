#pragma once
// Reading the "%XX" escapes of an address (a page's path, an address's field names).

#include <string>
#include <string_view>

namespace tavrine::shell {

// The text with every "%" and two hex digits replaced by that byte; a "%" without two hex digits
// after it stays as it is. The bytes are not checked to be UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace tavrine::shell

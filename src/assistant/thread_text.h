#pragma once
// Text helpers of the thread files: keys come from file names (bytes), notes from the page.

#include <string>
#include <string_view>

namespace tavrine::assistant {

// The bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The text without Unicode white space (the White_Space property) at either end.
std::string trim_white_space(std::string_view text);

}  // namespace tavrine::assistant

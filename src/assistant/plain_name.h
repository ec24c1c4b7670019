#pragma once
// Whether a text can name a file of ours inside its folder and nowhere else.

#include <string_view>

namespace tavrine::assistant {

// One plain file name: not empty, not "." or "..", and holding no separator of either kind (a
// name that reaches us from a Windows machine may use backslashes) and no NUL.
bool is_plain_name(std::string_view name);

}  // namespace tavrine::assistant

#pragma once
// Comparing a secret with a text that reaches us from outside (the window's bridge secret against
// what a page message carries) without telling the sender, by how long the answer takes, how much
// of its guess was right.

#include <string_view>

namespace tavrine {

// Whether both texts hold exactly the same bytes: the same length and every byte alike, a NUL
// like any other byte. The time taken depends only on the lengths, never on where the texts differ.
bool equal_in_constant_time(std::string_view secret, std::string_view candidate);

}  // namespace tavrine

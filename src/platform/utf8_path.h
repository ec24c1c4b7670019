#pragma once
// Text and paths. The program's strings are UTF-8; a path made from one, or turned back into one,
// goes through these, so that a system whose paths are not bytes converts in one place.
// Here paths are bytes and the first two are plain copies.
//
// Thread-safety: all may be called from any thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrine::platform {

// The path that UTF-8 `text` names.
std::filesystem::path path_from_utf8(std::string_view text);

// The path's name as UTF-8 text (a name that is not UTF-8 comes back as its bytes).
std::string utf8_from_path(const std::filesystem::path& path);

// The path's exact name as ASCII text, for a file that must keep a path whose name UTF-8 text
// holds only lossily (bytes that are not UTF-8): the name's bytes, with "%" and every byte
// outside printable ASCII written as "%XX".
std::string exact_text_from_path(const std::filesystem::path& path);

// The path that exact_text_from_path's text names.
std::filesystem::path path_from_exact_text(std::string_view text);

}  // namespace tavrine::platform

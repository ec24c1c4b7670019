/*
 * Converts between UTF-8 texts and Linux paths, whose native form is a byte string, and to and
 * from a percent-encoded text of those bytes.
 */
#include "core/percent_text.h"
#include "platform/utf8_path.h"

namespace tavrine::platform {

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::string utf8_from_path(const std::filesystem::path& path) {
    // The bytes come back as stored, without any check that they are valid UTF-8.
    return path.string();
}

std::string exact_text_from_path(const std::filesystem::path& path) {
    return percent_encode(path.native(), "%");
}

std::filesystem::path path_from_exact_text(std::string_view text) {
    return std::filesystem::path(percent_decode(text));
}

}  // namespace tavrine::platform

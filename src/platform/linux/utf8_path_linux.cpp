#include "platform/utf8_path.h"

namespace tavrine::platform {

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::string utf8_from_path(const std::filesystem::path& path) {
    return path.string();
}

}  // namespace tavrine::platform

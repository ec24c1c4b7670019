#include <cerrno>
#include <cstring>

#include "platform/os_error.h"

namespace tavrine::platform {

std::string os_error_text(int code) {
    char buffer[256];
    // GNU strerror_r may answer a static text instead of filling the buffer.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& code) {
    if (code.category() == std::system_category() || code.category() == std::generic_category())
        return os_error_text(code.value());
    return code.message();
}

std::string last_os_error_text() {
    return os_error_text(errno);
}

}  // namespace tavrine::platform

#pragma once
// The system's description of a failed step, as every subsystem shows it:
// "<message> (os error <code>)", with no prefix naming the file or the step.

#include <string>
#include <system_error>

namespace tavrine::platform {

std::string os_error_text(int code);
std::string os_error_text(const std::error_code& code);
// The text of the calling thread's last system error.
std::string last_os_error_text();

}  // namespace tavrine::platform

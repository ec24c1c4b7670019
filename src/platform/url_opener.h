#pragma once
// Opening an address with the system's default handler (browser, mail program, dialer).

#include <string>

#include "core/result.h"

namespace tavrine::platform {

// Starts the system's opener for the address with an argument vector, never through a shell,
// and returns at once; the opener is waited for on a thread of its own. The error is the system's
// text when the opener cannot be started.
Status open_url_with_system(const std::string& url);

}  // namespace tavrine::platform

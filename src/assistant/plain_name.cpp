/*
 * Refuses three whole names, then scans once for a slash, a backslash or a NUL.
 */
#include "assistant/plain_name.h"

namespace tavrine::assistant {

bool is_plain_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 3 keeps the NUL byte in the set.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace tavrine::assistant

/*
 * Copies values out of getenv's storage. first_env_var returns the first present name in list
 * order, so a variable that is set but empty stops the search.
 */
#include "core/env.h"

#include <cstdlib>

namespace tavrine {

std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> first_env_var(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (auto value = env_var(name)) return value;
    return std::nullopt;
}

}  // namespace tavrine

/*
 * Refuses any name that could reach outside one folder entry: empty, "." or "..", or holding a NUL
 * or a refused separator.
 */
#include "core/plain_name.h"

#include <filesystem>

namespace tavrine {

bool is_plain_name(std::string_view name, Separators separators) {
    if (name.empty() || name == "." || name == "..") return false;
    const char own = static_cast<char>(std::filesystem::path::preferred_separator);
    const char any[] = {'/', '\\', '\0'};
    const char this_systems[] = {'/', own, '\0'};
    // sizeof counts each array's final '\0', which puts NUL among the refused characters.
    const std::string_view refused = separators == Separators::Any
                                         ? std::string_view(any, sizeof any)
                                         : std::string_view(this_systems, sizeof this_systems);
    return name.find_first_of(refused) == std::string_view::npos;
}

}  // namespace tavrine

#pragma once
// Reading the process environment. A variable is "set" when it is present, even with an empty value.

#include <optional>
#include <string>

namespace tavrine {

std::optional<std::string> env_var(const char* name);
// The first of the named variables that is set, else nothing.
std::optional<std::string> first_env_var(std::initializer_list<const char*> names);

}  // namespace tavrine

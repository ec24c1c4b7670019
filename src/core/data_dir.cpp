/*
 * Joins the Live User Library path onto the home folder; with neither variable set, the path is
 * relative.
 */
#include "core/data_dir.h"

#include "core/env.h"

namespace tavrine {

std::string home_dir() {
    return first_env_var({"HOME", "USERPROFILE"}).value_or("");
}

std::filesystem::path data_dir() {
    return std::filesystem::path(home_dir()) / "Documents" / "Ableton" / "User Library" / "Tavrine";
}

}  // namespace tavrine

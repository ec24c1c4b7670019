#pragma once
// The folders a test hands to the code under test, in place of rewriting HOME.

#include <filesystem>

#include "core/folders.h"

namespace tavrine::test {

// The program's identifier, as config/app.json names it.
inline constexpr const char* program_identifier = "app.tavrine-studio.studio";

// The folders of a run whose environment puts HOME and the XDG folders under `home` (as
// IsolatedHome does) and names no other.
Folders folders_under(const std::filesystem::path& home);

}  // namespace tavrine::test

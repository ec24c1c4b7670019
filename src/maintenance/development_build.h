#pragma once
// A development build's folder: the CMake build folder the program was built and run in. It holds
// the whole build (objects, tests, a shipped folder and releases made from it), not only the
// program, so neither an update nor the removal's uninstaller may replace or delete it. The
// uninstaller (resources/uninstall, a script) asks the same question of the same file.

#include <filesystem>
#include <string>

namespace tavrine::maintenance {

// The file that marks a development build's folder.
inline constexpr const char* development_build_mark = "CMakeCache.txt";

// Whether `program_folder` is a development build's folder (it holds development_build_mark).
bool is_development_build(const std::filesystem::path& program_folder);

// The update's refusal of such a folder: "Tavrine Studio runs from a development build
// (<folder>): an update would replace the whole build folder, so it is not installed. Try updates
// with a copy of the shipped folder."
std::string development_build_update_text(const std::filesystem::path& program_folder);

}  // namespace tavrine::maintenance

#pragma once
// Where the program keeps its JSON files: Live's User Library, folder "Tavrine".

#include <filesystem>
#include <string>
#include <string_view>

#include "core/folders.h"

namespace tavrine {

// HOME, else USERPROFILE, else the empty text.
std::string home_dir();

// home/Documents/Ableton/User Library/Tavrine, computed afresh on every call (a changed HOME
// counts at once). It neither creates nor checks the folder; only the writers create it.
std::filesystem::path data_dir();

}  // namespace tavrine

#pragma once
// Where the program keeps its JSON files: Live's User Library, folder "Tavrine".

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrine {

// HOME, else USERPROFILE, else the empty text.
std::string home_dir();

// home/Documents/Ableton/User Library/Tavrine, computed afresh on every call (a changed HOME
// counts at once). It neither creates nor checks the folder; only the writers create it.
std::filesystem::path data_dir();

// What a write answers instead of creating files relative to the working folder, when neither
// HOME nor USERPROFILE names an absolute folder (data_dir is relative then).
inline constexpr std::string_view no_home_folder_text =
    "Tavrine Studio cannot save its files: your home folder is unknown (HOME is not set).";

}  // namespace tavrine

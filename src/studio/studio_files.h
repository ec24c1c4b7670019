#pragma once
// Where the studio's files lie: the data folder's five documents and the engine's scripts.

#include <filesystem>

namespace tavrine::studio {

std::filesystem::path profile_file();
std::filesystem::path devices_file();
std::filesystem::path enhance_file();
std::filesystem::path catalogue_file();     // plugins.json, written by the plugin reader
std::filesystem::path sample_index_file();  // sample_index.json, written by the sample indexer

// The engine folder's tavrine/fastloader, which holds the two scripts and a shipped catalogue.
std::filesystem::path fastloader_dir(const std::filesystem::path& engine_dir);

}  // namespace tavrine::studio

#pragma once
// Where the studio's files lie: the data folder's five documents and the engine's scripts. The
// data folder is the run's (Folders::data), handed in by the caller.

#include <filesystem>

namespace tavrine::studio {

std::filesystem::path profile_file(const std::filesystem::path& data);
std::filesystem::path devices_file(const std::filesystem::path& data);
std::filesystem::path enhance_file(const std::filesystem::path& data);
// plugins.json, written by the plugin reader.
std::filesystem::path catalogue_file(const std::filesystem::path& data);
// sample_index.json, written by the sample indexer.
std::filesystem::path sample_index_file(const std::filesystem::path& data);

// The engine folder's tavrine/fastloader, which holds the two scripts and a shipped catalogue.
std::filesystem::path fastloader_dir(const std::filesystem::path& engine_dir);

}  // namespace tavrine::studio

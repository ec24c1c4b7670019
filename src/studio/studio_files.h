#pragma once
// Where the studio's files lie: the data folder's five documents and the engine's scripts. These
// only compose paths; `root` is the run's data folder (storage::DataFolder::root), through which
// the callers read and write them.

#include <filesystem>

namespace tavrine::studio {

std::filesystem::path profile_file(const std::filesystem::path& root);
std::filesystem::path devices_file(const std::filesystem::path& root);
std::filesystem::path enhance_file(const std::filesystem::path& root);
// plugins.json, written by the plugin reader.
std::filesystem::path catalogue_file(const std::filesystem::path& root);
// sample_index.json, written by the sample indexer.
std::filesystem::path sample_index_file(const std::filesystem::path& root);

// The engine folder's tavrine/fastloader, which holds the two scripts and a shipped catalogue.
std::filesystem::path fastloader_dir(const std::filesystem::path& engine_dir);

}  // namespace tavrine::studio

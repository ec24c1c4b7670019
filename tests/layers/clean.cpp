// as: src/assistant/clean.cpp
// expect: clean
#include <filesystem>
#include <string>

#include "assistant/assistant.h"
#include "core/result.h"
#include "live/live.h"
#include "platform/files.h"
#include "storage/data_folder.h"

namespace tavrine::assistant {

// A comment may name platform::remove_tree; a call on a path the line says is not the data
// folder's passes.
void sweep(const std::filesystem::path& beside_the_set) {
    (void)platform::remove_file(beside_the_set);  // outside the data folder: the producer's
}

}  // namespace tavrine::assistant

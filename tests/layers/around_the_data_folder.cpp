// as: src/snapshots/around.cpp
// expect: platform::remove_file goes around the data folder
#include <filesystem>

#include "platform/files.h"

namespace tavrine::snapshots {

void drop_copy(const std::filesystem::path& copy) {
    (void)platform::remove_file(copy);
}

}  // namespace tavrine::snapshots

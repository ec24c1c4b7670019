#include "studio/studio_files.h"

#include "core/data_dir.h"

namespace tavrine::studio {

namespace fs = std::filesystem;

fs::path profile_file() {
    return data_dir() / "profile.json";
}
fs::path devices_file() {
    return data_dir() / "devices.json";
}
fs::path enhance_file() {
    return data_dir() / "enhance_state.json";
}
fs::path catalogue_file() {
    return data_dir() / "plugins.json";
}
fs::path sample_index_file() {
    return data_dir() / "sample_index.json";
}

fs::path fastloader_dir(const fs::path& engine_dir) {
    return engine_dir / "tavrine" / "fastloader";
}

}  // namespace tavrine::studio

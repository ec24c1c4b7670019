#include "studio/studio_files.h"

namespace tavrine::studio {

namespace fs = std::filesystem;

fs::path profile_file(const fs::path& data) {
    return data / "profile.json";
}
fs::path devices_file(const fs::path& data) {
    return data / "devices.json";
}
fs::path enhance_file(const fs::path& data) {
    return data / "enhance_state.json";
}
fs::path catalogue_file(const fs::path& data) {
    return data / "plugins.json";
}
fs::path sample_index_file(const fs::path& data) {
    return data / "sample_index.json";
}

fs::path fastloader_dir(const fs::path& engine_dir) {
    return engine_dir / "tavrine" / "fastloader";
}

}  // namespace tavrine::studio

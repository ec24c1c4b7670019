/*
 * Joins fixed names onto a root; nothing is checked, made or read here.
 */
#include "studio/studio_files.h"

namespace tavrine::studio {

namespace fs = std::filesystem;

fs::path profile_file(const fs::path& root) {
    return root / "profile.json";
}
fs::path devices_file(const fs::path& root) {
    return root / "devices.json";
}
fs::path enhance_file(const fs::path& root) {
    return root / "enhance_state.json";
}
fs::path catalogue_file(const fs::path& root) {
    return root / "plugins.json";
}
fs::path sample_index_file(const fs::path& root) {
    return root / "sample_index.json";
}

fs::path fastloader_dir(const fs::path& engine_dir) {
    return engine_dir / "tavrine" / "fastloader";
}

}  // namespace tavrine::studio

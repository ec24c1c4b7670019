// The sample folders of the usual music tools, found for the first-run guide.
#include <array>
#include <optional>

#include "core/json_text.h"
#include "core/utf8.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "studio/studio.h"

namespace tavrine::studio {

namespace fs = std::filesystem;

namespace {

struct Candidate {
    const char* path;
    const char* label;
    bool under_home;  // else an absolute path, used as written
};

// The two FL Studio rows are Windows folders. Elsewhere they are not absolute paths and would be
// read as a folder of that odd name inside the working folder, so there they are skipped.
constexpr std::array<Candidate, 8> candidates = {{
    {"Splice/sounds", "Splice", true},
    {"Documents/Splice/sounds", "Splice", true},
    {"Music/Ableton/User Library/Samples", "Ableton User Library", true},
    {"Documents/Ableton/User Library/Samples", "Ableton User Library", true},
    {"Documents/Native Instruments", "Native Instruments", true},
    {"Music/Audio Music Apps", "Logic / Audio Music Apps", true},
    {"C:\\Program Files\\Image-Line\\FL Studio 20\\Data\\Patches\\Packs", "FL Studio packs", false},
    {"C:\\Program Files\\Image-Line\\FL Studio 21\\Data\\Patches\\Packs", "FL Studio packs", false},
}};

std::optional<fs::path> candidate_path(const fs::path& home, const Candidate& candidate) {
    // An empty home leaves the path relative to the working folder.
    if (candidate.under_home) return home / platform::path_from_utf8(candidate.path);
    fs::path path = platform::path_from_utf8(candidate.path);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

}  // namespace

json detect_sample_banks(const fs::path& home) {
    json banks = json::array();
    for (const auto& candidate : candidates) {
        std::optional<fs::path> found = candidate_path(home, candidate);
        if (!found || !platform::is_folder(*found)) continue;
        const fs::path& path = *found;
        std::uint64_t files = count_audio_files(path);
        if (files == 0) continue;
        banks.push_back({{"enabled", true},
                         {"files", files},
                         {"label", candidate.label},
                         {"path", lossy_utf8(platform::utf8_from_path(path))}});
    }
    return banks;
}

}  // namespace tavrine::studio

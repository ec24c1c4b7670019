// Counting audio files under a sample folder. The walk keeps its own stack of listings instead of
// recursing, so a tree of any depth costs heap, not machine stack. It remembers every folder it
// has entered (device and inode), so no link, back up the tree or across to a sibling, makes it
// walk a folder twice: a chain of folders each holding two links to the next would otherwise be
// walked twice as often at every level. The folders entered are bounded too, so a tree without
// end in practice (/proc, which links back to the root) answers.
#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "platform/folder_listing.h"
#include "platform/utf8_path.h"
#include "studio/studio.h"

namespace tavrine::studio {

namespace fs = std::filesystem;

namespace {

bool is_audio_name(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string_view extension = name.substr(dot + 1);
    if (extension.size() > 4) return false;
    std::string lowered(extension);
    // Only A to Z: other bytes (parts of non-ASCII letters among them) stay as they are.
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    constexpr std::array<std::string_view, 4> audio = {"wav", "aif", "aiff", "flac"};
    return std::find(audio.begin(), audio.end(), lowered) != audio.end();
}

// One folder being walked: its entries and how far the walk has come through them.
struct Level {
    fs::path folder;
    platform::FolderListing listing;
    std::size_t next = 0;
};

class AudioWalk {
public:
    explicit AudioWalk(AudioWalkLimits limits) : limits_(limits) {}

    AudioCount run(const fs::path& root) {
        enter(root);
        while (!levels_.empty()) {
            Level& level = levels_.back();
            if (level.next == level.listing.entries.size()) {
                levels_.pop_back();
                continue;
            }
            // Tested before every entry at every level, so the count stops exactly at the cap.
            if (count_.files >= limits_.files) break;
            const platform::FolderEntry& entry = level.listing.entries[level.next++];
            if (entry.name.starts_with('.')) continue;
            fs::path path = level.folder / entry.name;
            if (reaches_folder(entry, path)) {
                enter(path);  // may reallocate levels_: `level` and `entry` are not used after it
            } else if (is_audio_name(entry.name)) {
                ++count_.files;
            }
        }
        return count_;
    }

private:
    static bool reaches_folder(const platform::FolderEntry& entry, const fs::path& path) {
        switch (entry.kind) {
            case platform::EntryKind::Folder: return true;
            case platform::EntryKind::File:
            case platform::EntryKind::Other: return false;
            case platform::EntryKind::Link:
            case platform::EntryKind::Unknown: return platform::folder_identity(path).has_value();
        }
        return false;
    }

    // A folder that cannot be listed counts nothing; one the walk has entered before, by this
    // path or another, is skipped; past the bound no folder is entered at all.
    void enter(const fs::path& folder) {
        if (count_.folders >= limits_.folders) return;
        auto listing = platform::list_folder(folder);  // outside the data folder: the producer's
        if (!listing.ok()) return;
        if (!entered_.emplace(listing->identity.device, listing->identity.inode).second) return;
        ++count_.folders;
        levels_.push_back({folder, std::move(listing).value(), 0});
    }

    const AudioWalkLimits limits_;
    AudioCount count_;
    std::vector<Level> levels_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> entered_;
};

}  // namespace

AudioCount walk_audio_files(const fs::path& folder, AudioWalkLimits limits) {
    return AudioWalk(limits).run(folder);
}

std::uint64_t count_audio_files(const fs::path& folder, std::uint64_t cap) {
    return walk_audio_files(folder, {.files = cap}).files;
}

json count_audio(const std::string& path) {
    return json(count_audio_files(platform::path_from_utf8(path)));
}

}  // namespace tavrine::studio

// Counting audio files under a sample folder. The walk keeps its own stack of listings instead of
// recursing, so a tree of any depth costs heap, not machine stack, and it remembers which folders
// it is inside, so a link back up the tree is not walked again and again.
#include <algorithm>
#include <array>
#include <string_view>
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
    explicit AudioWalk(std::uint64_t cap) : cap_(cap) {}

    std::uint64_t run(const fs::path& root) {
        enter(root);
        while (!levels_.empty()) {
            Level& level = levels_.back();
            if (level.next == level.listing.entries.size()) {
                levels_.pop_back();
                continue;
            }
            // Tested before every entry at every level, so the count stops exactly at the cap.
            if (count_ >= cap_) break;
            const platform::FolderEntry& entry = level.listing.entries[level.next++];
            if (entry.name.starts_with('.')) continue;
            fs::path path = level.folder / entry.name;
            if (reaches_folder(entry, path)) {
                enter(path);  // may reallocate levels_: `level` and `entry` are not used after it
            } else if (is_audio_name(entry.name)) {
                ++count_;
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

    bool inside(const platform::FolderIdentity& identity) const {
        return std::any_of(levels_.begin(), levels_.end(),
                           [&](const Level& level) { return level.listing.identity == identity; });
    }

    // A folder that cannot be listed counts nothing; one the walk is already inside is skipped.
    void enter(const fs::path& folder) {
        auto listing = platform::list_folder(folder);
        if (!listing.ok() || inside(listing->identity)) return;
        levels_.push_back({folder, std::move(listing).value(), 0});
    }

    const std::uint64_t cap_;
    std::uint64_t count_ = 0;
    std::vector<Level> levels_;
};

}  // namespace

std::uint64_t count_audio_files(const fs::path& folder, std::uint64_t cap) {
    return AudioWalk(cap).run(folder);
}

json count_audio(const std::string& path) {
    return json(count_audio_files(platform::path_from_utf8(path)));
}

}  // namespace tavrine::studio

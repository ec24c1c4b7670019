/*
 * Creates folders and records each one it made in a record file beside the log file, so they can
 * later be read back, deepest first, for removal. The create_recorded_folders forms create the
 * folders, then hand what was made to record_made_folders, which passes the write gate and appends
 * one path per line. Recording failures are dropped silently. recorded_made_folders keeps only
 * absolute, plain, distinct paths.
 */
#include "storage/made_folders.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/files.h"

namespace tavrine::storage {

namespace fs = std::filesystem;

namespace {

// Absolute, and named without "." or "..": the way a creation names what it made.
bool plain_absolute(const fs::path& folder) {
    // The root alone has no relative path and is refused; a trailing separator yields an empty
    // element, so "/a/b/" is refused too.
    if (!folder.is_absolute() || !folder.has_relative_path()) return false;
    for (const auto& element : folder.relative_path())
        if (element.empty() || element == "." || element == "..") return false;
    return true;
}

std::ptrdiff_t depth(const fs::path& folder) {
    // Counts the root as an element: "/a/b" is "/", "a", "b", so 3.
    return std::distance(folder.begin(), folder.end());
}

}  // namespace

void record_made_folders(const std::optional<fs::path>& log_file, WriteGate& writes,
                         const std::vector<fs::path>& made) {
    if (!log_file || !log_file->has_parent_path()) return;
    auto passage = writes.enter();
    if (!passage.ok()) return;
    const fs::path folder = log_file->parent_path();
    std::string lines;
    // The log folder is created if missing, and the folders made for it are recorded before the
    // caller's.
    for (const auto& mine : platform::create_private_folders(folder)) lines += mine.string() + "\n";
    for (const auto& other : made) lines += other.string() + "\n";
    // A failed append leaves the folders made but unrecorded.
    if (!lines.empty()) (void)platform::append_private(folder / made_folders_name, lines);
}

Status create_recorded_folders(const fs::path& folder, const std::optional<fs::path>& log_file,
                               WriteGate& writes) {
    auto made = TRY(platform::create_folders_made(folder));
    if (!made.empty()) record_made_folders(log_file, writes, made);
    return {};
}

Status create_recorded_folders(const fs::path& folder, const Folders& folders) {
    // Without a write gate, the folder is still created but nothing is recorded.
    if (!folders.writes) return platform::create_folders(folder);
    return create_recorded_folders(folder, folders.log_file, *folders.writes);
}

Status create_recorded_folders(const fs::path& folder, const AppLog& log) {
    return create_recorded_folders(folder, log.file(), log.writes());
}

std::vector<fs::path> recorded_made_folders(const std::optional<fs::path>& log_file) {
    if (!log_file || !log_file->has_parent_path()) return {};
    auto record = platform::read_file(log_file->parent_path() / made_folders_name, max_made_folders_bytes,
                                      platform::FinalLink::Refuse);
    if (!record.ok()) return {};
    std::vector<fs::path> made;
    // A last line without a newline makes find give npos, so substr takes the rest and the loop
    // ends.
    for (std::string_view rest = *record; !rest.empty();) {
        const auto end = rest.find('\n');
        const fs::path folder(std::string(rest.substr(0, end)));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (plain_absolute(folder) && std::find(made.begin(), made.end(), folder) == made.end())
            made.push_back(folder);
    }
    // A folder goes before the ones above it, so each is empty of the others when its turn comes.
    std::stable_sort(made.begin(), made.end(),
                     [](const fs::path& a, const fs::path& b) { return depth(a) > depth(b); });
    return made;
}

}  // namespace tavrine::storage

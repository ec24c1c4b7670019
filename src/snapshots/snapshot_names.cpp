/*
 * Reads the entries of an index by their "file" text and compares paths without touching the disk;
 * same_path splits each path's UTF-8 text into elements with path_elements and compares the two
 * lists.
 */
#include "snapshots/snapshot_names.h"

#include <vector>

#include "core/json_text.h"
#include "platform/utf8_path.h"

namespace tavrine::snapshots {

namespace {

// Splits on '/' alone, so a backslash stays inside an element and letter case is kept.
std::vector<std::string> path_elements(const std::string& text) {
    std::vector<std::string> elements;
    std::string current;
    auto flush = [&] {
        // A "." element says "this folder" and adds nothing, except at the very start.
        if (!current.empty() && !(current == "." && !elements.empty())) elements.push_back(current);
        current.clear();
    };
    // The root gets its own element, so "/a" and "a" stay different.
    if (!text.empty() && text.front() == '/') elements.push_back("/");
    for (char c : text) {
        if (c == '/')
            flush();
        else
            current.push_back(c);
    }
    flush();
    return elements;
}

}  // namespace

std::optional<std::string> entry_file(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto file = entry.find("file");
    // A missing or non-text "file" gives nothing, and nothing never equals a name in the
    // comparisons of index_lists_file or remove_snapshot_entry.
    if (file == entry.end() || !file->is_string()) return std::nullopt;
    return file->get<std::string>();
}

bool index_lists_file(const json& index, const std::string& file) {
    if (!index.is_object()) return false;
    auto entries = index.find("snapshots");
    if (entries == index.end() || !entries->is_array()) return false;
    for (const auto& entry : *entries)
        if (entry_file(entry) == file) return true;
    return false;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return path_elements(platform::utf8_from_path(a)) == path_elements(platform::utf8_from_path(b));
}

}  // namespace tavrine::snapshots

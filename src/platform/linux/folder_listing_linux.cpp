/*
 * Lists a folder's entries with the kinds their directory records give, and identifies the folder
 * by device and inode. The listing opens the folder once, takes its identity from that descriptor
 * with fstat, then reads it, so the identity and the names belong to the same folder.
 * reaches_folder answers from the recorded kind where it can, and calls folder_identity, which
 * follows links, only for links and unknown kinds.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/folder_listing.h"
#include "platform/os_error.h"

namespace tavrine::platform {

namespace fs = std::filesystem;

namespace {

EntryKind kind_of(unsigned char type) {
    switch (type) {
        case DT_REG: return EntryKind::File;
        case DT_DIR: return EntryKind::Folder;
        case DT_LNK: return EntryKind::Link;
        // File systems that do not fill in the type give DT_UNKNOWN, and reaches_folder then asks
        // stat.
        case DT_UNKNOWN: return EntryKind::Unknown;
        default: return EntryKind::Other;
    }
}

FolderIdentity identity_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

Result<FolderListing> list_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return error(last_os_error_text());
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        auto failure = error(last_os_error_text());
        ::close(fd);
        return failure;
    }
    DIR* listing = ::fdopendir(fd);  // owns fd from here on
    if (!listing) {
        auto failure = error(last_os_error_text());
        ::close(fd);
        return failure;
    }
    FolderListing result{identity_of(info), {}};
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        // readdir also returns the folder itself and its parent, and neither is an entry.
        if (name == "." || name == "..") continue;
        result.entries.push_back({std::string(name), kind_of(entry->d_type)});
    }
    ::closedir(listing);
    return result;
}

fs::path entry_path(const fs::path& folder, const FolderEntry& entry) {
    // Names are bytes here, as the listing read them.
    return folder / entry.name;
}

bool reaches_folder(const fs::path& folder, const FolderEntry& entry) {
    switch (entry.kind) {
        case EntryKind::Folder: return true;
        case EntryKind::File:
        case EntryKind::Other: return false;
        case EntryKind::Link:
        case EntryKind::Unknown: break;
    }
    // stat follows the link, so a link to a folder counts, while a dangling link or any failure
    // answers false.
    return folder_identity(entry_path(folder, entry)).has_value();
}

std::optional<FolderIdentity> folder_identity(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return identity_of(info);
}

}  // namespace tavrine::platform

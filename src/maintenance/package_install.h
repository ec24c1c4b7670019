#pragma once
// Putting a verified update package in the place of the program's folder.
//
// The package is a gzip-compressed tar archive (gnu, ustar or pax) of the program's folder: its
// members are the folder's contents (e.g. "tavrine-studio", "resources/…", "uninstall"), with no absolute
// name and no ".." element. It must hold the program's file under the running program's name.

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.h"

namespace tavrine::maintenance {

inline constexpr const char* invalid_package_text = "The update package is not valid.";

// Waits for any other install beside `install_dir` to end and clears what killed ones left there;
// has `fetch` fill a new ".part" file beside `install_dir` with the package and check it (nothing
// is unpacked unless that succeeds), then unpacks it in one pass into a new folder beside
// `install_dir` (same file system, so the swap is one rename; modes through the umask, owned by
// the installer), each member judged before it is written (package_members.h: only files,
// folders and links inside it, within max_unpacked_bytes), checks that `program_name` is an
// executable file in it, and swaps the two folders through `swap_folders`
// (platform::swap_folders' contract); the old copy is removed only after the swap succeeded. On
// failure `install_dir` is unchanged and nothing is left beside it. Errors: fetch's own,
// invalid_package_text, "The update could not be unpacked: <the archive reader's or the system's
// text>", "The update could not be installed: <system error>".
using FolderSwap =
    std::function<Status(const std::filesystem::path& current, const std::filesystem::path& replacement)>;
using PackageFetch = std::function<Status(const std::filesystem::path& package_file)>;
Status install_package(const PackageFetch& fetch, const std::filesystem::path& install_dir,
                       const std::filesystem::path& program_name, const FolderSwap& swap_folders);
// install_package of a package already in memory.
Status install_package(std::string_view package, const std::filesystem::path& install_dir,
                       const std::filesystem::path& program_name, const FolderSwap& swap_folders);

// Removes the archives, ".part" files and unpacked folders that killed installs left beside
// `install_dir`; does nothing while an install is running there.
void clear_install_debris(const std::filesystem::path& install_dir);

// True when a member name of the package stays inside the folder it is unpacked into.
bool safe_member_name(std::string_view name);

}  // namespace tavrine::maintenance

#include "maintenance/package_install.h"

#include <vector>

#include "maintenance/package_members.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "platform/package_archive.h"
#include "platform/process_lock.h"
#include "platform/utf8_path.h"

namespace tavrine::maintenance {

namespace fs = std::filesystem;

namespace {

// Removes what the install left beside the program's folder, unless it was handed on.
class Leftovers {
public:
    void add(fs::path path) { paths_.push_back(std::move(path)); }
    ~Leftovers() {
        for (const auto& path : paths_) (void)platform::remove_tree(path);
    }

private:
    std::vector<fs::path> paths_;
};

// Unpacks the package into `staging`, each member judged before any of it is written.
Status unpack(const fs::path& package, std::uint64_t package_bytes, const fs::path& staging) {
    PackageRules rules(max_unpacked_bytes(package_bytes));
    bool refused = false;
    auto judged = [&refused](Status verdict) {
        refused = refused || !verdict.ok();
        return verdict;
    };
    platform::UnpackChecks checks{
        [&](const platform::ArchiveMember& member) { return judged(rules.admit(member)); },
        [&] { return judged(rules.finish()); },
    };
    Status unpacked = platform::unpack_archive(package, staging, checks);
    if (unpacked.ok() || refused) return unpacked;
    return error("The update could not be unpacked: " + unpacked.error());
}

// Every name an install gives what it writes beside the program's folder starts with this.
std::string debris_prefix(const fs::path& install_dir) {
    return "." + platform::utf8_from_path(install_dir.filename()) + ".update-";
}

// Removes what killed installs left beside the program's folder; the caller holds the folder
// lock, so no install is running.
void remove_debris(const fs::path& install_dir) {
    const fs::path parent = install_dir.parent_path();
    auto listing = platform::list_folder(parent);
    if (!listing.ok()) return;
    const std::string prefix = debris_prefix(install_dir);
    for (const auto& entry : listing->entries)
        if (entry.name.size() > prefix.size() && entry.name.compare(0, prefix.size(), prefix) == 0)
            (void)platform::remove_tree(platform::entry_path(parent, entry));
}

}  // namespace

void clear_install_debris(const fs::path& install_dir) {
    auto held = platform::lock_path(install_dir.parent_path(), platform::LockWait::No);
    // An install running now (here or in another copy) owns what lies there.
    if (!held.ok() || !held.value()) return;
    remove_debris(install_dir);
}

bool safe_member_name(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    while (!name.empty()) {
        auto end = name.find('/');
        if (name.substr(0, end) == "..") return false;
        if (end == std::string_view::npos) break;
        name.remove_prefix(end + 1);
    }
    return true;
}

Status install_package(std::string_view package, const fs::path& install_dir, const fs::path& program_name,
                       const FolderSwap& swap_folders) {
    auto write = [package](const fs::path& package_file) -> Status {
        auto file = platform::FileWriter::create(package_file);
        if (!file.ok()) return error("The update could not be installed: " + file.error());
        Status written = file.value().write(package);
        if (written.ok()) written = file.value().finish();
        if (!written.ok()) return error("The update could not be installed: " + written.error());
        return {};
    };
    return install_package(write, install_dir, program_name, swap_folders);
}

Status install_package(const PackageFetch& fetch, const fs::path& install_dir, const fs::path& program_name,
                       const FolderSwap& swap_folders) {
    const fs::path parent = install_dir.parent_path();
    const std::string prefix = debris_prefix(install_dir);
    auto fail = [](const std::string& text) { return error("The update could not be installed: " + text); };
    // One install at a time beside this folder, across processes; held until the leftovers are
    // gone, and freed by the system when a killed install leaves its debris for the next one.
    auto held = platform::lock_path(parent, platform::LockWait::Yes);
    if (!held.ok()) return fail(held.error());
    remove_debris(install_dir);
    Leftovers leftovers;

    // The unique name is the install's own; the package itself goes to its ".part".
    auto archive = platform::create_unique_file(parent, prefix);
    if (!archive.ok()) return fail(archive.error());
    leftovers.add(*archive);
    fs::path package = *archive;
    package += ".part";
    leftovers.add(package);
    TRY(fetch(package));
    auto package_bytes = platform::file_size(package);
    if (!package_bytes.ok()) return fail(package_bytes.error());

    auto staging = platform::create_unique_folder(parent, prefix);
    if (!staging.ok()) return fail(staging.error());
    leftovers.add(*staging);
    // Modes pass through the umask and files belong to whoever installs, even when that is root.
    TRY(unpack(package, *package_bytes, *staging));

    constexpr std::uint32_t owner_exec = 0100;
    auto program = platform::path_info(*staging / program_name, platform::FinalLink::Refuse);
    if (!program.ok() || program->kind != platform::PathKind::File ||
        (program->permissions & owner_exec) == 0)
        return error(invalid_package_text);
    // The new folder gets the installed one's permissions (the unique folder starts owner-only).
    if (auto installed = platform::path_info(install_dir);
        installed.ok() && installed->kind != platform::PathKind::Missing)
        (void)platform::set_permissions(*staging, installed->permissions);

    fs::path previous = *staging;
    previous += ".previous";
    leftovers.add(previous);
    if (Status swapped = swap_folders(install_dir, *staging); !swapped.ok()) return fail(swapped.error());
    // *staging (rarely with ".previous") now names the old copy; Leftovers removes it.
    return {};
}

}  // namespace tavrine::maintenance

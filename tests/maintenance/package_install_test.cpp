// A signed package is still only trusted for what a program folder holds: its members, their
// modes and its unpacked size, each member judged before any of it is written, whichever tar
// format it comes in; and what killed installs
// left beside the program's folder is cleared by the next one.

#include "maintenance/package_install.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>

#include "maintenance/package_members.h"
#include "maintenance/signing_fixture.h"
#include "platform/files.h"
#include "platform/process_lock.h"
#include "support/temp_env.h"

using namespace tavrine;
using namespace tavrine::test;
namespace fs = std::filesystem;

namespace {

const PackageMember program = {"tavrine-studio", "#!/bin/sh\necho new\n", 0755};

// Every entry under a folder, links by their target, without following them.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_symlink())
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        else
            entries[name] = entry.is_regular_file() ? read_file(entry.path()) : "<dir>";
    }
    return entries;
}

struct InstallFixture {
    TempDir dir;
    fs::path app = dir / "app";
    fs::path work = dir / "work";

    InstallFixture() {
        write_file(app / "tavrine-studio", "old program");
        fs::create_directories(work);
    }

    Status install(const std::vector<PackageMember>& members) {
        return maintenance::install_package(make_package(work, members), app, "tavrine-studio",
                                            platform::swap_folders);
    }

    // What lies beside the program's folder besides the test's own.
    std::vector<std::string> beside() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path() != app && entry.path() != work)
                names.push_back(entry.path().filename().string());
        return names;
    }
};

}  // namespace

TEST(PackageInstall, OnlyFilesFoldersAndLinksThatStayInsideAreInstalled) {
    struct Case {
        std::string name;
        std::vector<PackageMember> members;
        bool installs;
    };
    const std::vector<Case> cases = {
        {"files, a folder and links inside",
         {program,
          {"lib", "", 0755, '5'},
          {"lib/libtone.so.1", "elf"},
          {"lib/libtone.so", "", 0777, '2', "libtone.so.1"},
          {"resources/engine", "", 0777, '2', "../lib"},
          {"lib/current", "", 0777, '2', "libtone.so"},
          {"lib/top", "", 0777, '2', ".."},
          {"uninstall", "", 0755, '1', "tavrine-studio"}},
         true},
        {"a character device", {program, {"resources/null", "", 0666, '3'}}, false},
        {"a block device", {program, {"resources/disk", "", 0666, '4'}}, false},
        {"a FIFO", {program, {"resources/pipe", "", 0644, '6'}}, false},
        {"a set-user-id program", {{"tavrine-studio", "#!/bin/sh\n", 04755}}, false},
        {"a set-group-id file", {program, {"helper", "#!/bin/sh\n", 02755}}, false},
        {"a link to an absolute path", {program, {"resources/etc", "", 0777, '2', "/etc"}}, false},
        {"a link that climbs out", {program, {"resources/up", "", 0777, '2', "../../outside"}}, false},
        {"a link that climbs out through another link",
         {program, {"here", "", 0777, '2', "."}, {"out", "", 0777, '2', "here/.."}},
         false},
        {"a link through a link to the folder itself",
         {program, {"b", "", 0777, '2', "."}, {"a", "", 0777, '2', "b/b/.."}},
         false},
        {"a link through a link to the folder above",
         {program, {"sub/l2", "", 0777, '2', ".."}, {"a", "", 0777, '2', "sub/l2/sub/l2/.."}},
         false},
        {"a member below a link", {program, {"lib", "", 0777, '2', "."}, {"lib/escape", "x"}}, false},
        {"a hard link to a file outside", {program, {"passwd", "", 0644, '1', "../../../etc/passwd"}}, false},
        {"a hard link to an absolute file", {program, {"passwd", "", 0644, '1', "/etc/passwd"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        const auto before = tree(f.app);
        Status installed = f.install(c.members);
        if (c.installs) {
            ASSERT_TRUE(installed.ok()) << installed.error();
            EXPECT_EQ(read_file(f.app / "tavrine-studio"), program.data);
            EXPECT_EQ(read_file(f.app / "resources/engine/libtone.so"), "elf");
            EXPECT_EQ(read_file(f.app / "uninstall"), program.data);
            // A link may name another link, and the folder itself.
            EXPECT_EQ(read_file(f.app / "lib/current"), "elf");
            EXPECT_TRUE(fs::equivalent(f.app / "lib/top", f.app));
        } else {
            ASSERT_FALSE(installed.ok());
            EXPECT_EQ(installed.error(), maintenance::invalid_package_text);
            EXPECT_EQ(tree(f.app), before);
        }
        EXPECT_EQ(f.beside(), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(f.dir / "outside"));
    }
}

namespace {

// A release folder as GNU tar packs it, whatever its format: a long name, a link, a hard link and
// a folder its owner may not write to.
void lay_release(const fs::path& source) {
    write_file(source / "tavrine-studio", program.data);
    fs::permissions(source / "tavrine-studio", fs::perms(0755));
    write_file(source / "resources/engine/ENGINE_VERSION", "2\n");
    // A whole second among times with nanoseconds: tar's pax listing pads it to their width.
    const auto written = fs::last_write_time(source / "resources/engine/ENGINE_VERSION");
    fs::last_write_time(source / "resources/engine/ENGINE_VERSION",
                        std::chrono::floor<std::chrono::seconds>(written));
    write_file(source / ("resources/" + std::string(70, 'a') + "/" + std::string(70, 'b') + "/model.bin"),
               "weights");
    fs::create_symlink("ENGINE_VERSION", source / "resources/engine/VERSION");
    fs::create_hard_link(source / "tavrine-studio", source / "uninstall");
    write_file(source / "resources/locked/readme", "r");
    fs::permissions(source / "resources/locked", fs::perms(0555));
}

// Makes the trees removable again by an owner who is not root.
void unlock(const fs::path& root) {
    if (fs::exists(root / "resources/locked")) fs::permissions(root / "resources/locked", fs::perms(0755));
}

}  // namespace

// The pax format (GNU tar's --format=posix) was refused before: tar's verbose listing of it pads
// a time without nanoseconds to the width of those with them.
TEST(PackageInstall, PackagesOfEveryTarFormatInstallAsTheFolderTheyWereMadeFrom) {
    for (const std::string format : {"gnu", "ustar", "pax"}) {
        SCOPED_TRACE(format);
        InstallFixture f;
        const fs::path source = f.work / "release";
        lay_release(source);
        const std::string package = tar_package(source, format, f.work);
        const mode_t previous = ::umask(022);
        Status installed =
            maintenance::install_package(package, f.app, "tavrine-studio", platform::swap_folders);
        ::umask(previous);
        ASSERT_TRUE(installed.ok()) << installed.error();
        EXPECT_EQ(tree(f.app), tree(source));
        EXPECT_EQ(fs::status(f.app / "tavrine-studio").permissions(), fs::perms(0755));
        EXPECT_EQ(fs::status(f.app / "resources/engine/ENGINE_VERSION").permissions(), fs::perms(0644));
        EXPECT_EQ(fs::status(f.app / "resources/locked").permissions(), fs::perms(0555));
        struct stat program_file {
        }, uninstall_file{};
        ASSERT_EQ(::stat((f.app / "tavrine-studio").c_str(), &program_file), 0);
        ASSERT_EQ(::stat((f.app / "uninstall").c_str(), &uninstall_file), 0);
        EXPECT_EQ(program_file.st_ino, uninstall_file.st_ino);
        EXPECT_EQ(f.beside(), std::vector<std::string>{});
        unlock(source);
        unlock(f.app);
    }
}

TEST(PackageInstall, MembersOfEveryRefusedKindAreRefusedInEveryTarFormat) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& source)> add;
    };
    const std::vector<Case> cases = {
        {"a FIFO", [](const fs::path& source) { ASSERT_EQ(::mkfifo((source / "pipe").c_str(), 0644), 0); }},
        {"a set-user-id program",
         [](const fs::path& source) { fs::permissions(source / "tavrine-studio", fs::perms(04755)); }},
        {"a set-group-id file",
         [](const fs::path& source) {
             write_file(source / "helper", "#!/bin/sh\n");
             ASSERT_EQ(::chmod((source / "helper").c_str(), 02755), 0);
         }},
        {"a link to an absolute path",
         [](const fs::path& source) { fs::create_symlink("/etc", source / "etc"); }},
        {"a link that climbs out",
         [](const fs::path& source) { fs::create_symlink("../../outside", source / "resources/up"); }},
        {"a link that climbs out through another link",
         [](const fs::path& source) {
             fs::create_symlink(".", source / "here");
             fs::create_symlink("here/..", source / "out");
         }},
        {"a link through a link to the folder itself",
         [](const fs::path& source) {
             fs::create_symlink(".", source / "b");
             fs::create_symlink("b/b/..", source / "a");
         }},
        {"a link through a link to the folder above",
         [](const fs::path& source) {
             fs::create_directories(source / "sub");
             fs::create_symlink("..", source / "sub/l2");
             fs::create_symlink("sub/l2/sub/l2/..", source / "a");
         }},
        {"a sparse file",
         [](const fs::path& source) {
             // A hole of 4 MiB, then one byte.
             std::ofstream sparse(source / "resources/sparse.bin", std::ios::binary);
             sparse.seekp(4 << 20);
             sparse.put('x');
         }},
        {"a character device (as root only)",
         [](const fs::path& source) {
             if (::geteuid() == 0) {
                 ASSERT_EQ(::mknod((source / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             }
         }},
    };
    for (const std::string format : {"gnu", "ustar", "pax"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(format + ": " + c.name);
            InstallFixture f;
            const fs::path source = f.work / "release";
            write_file(source / "tavrine-studio", program.data);
            fs::permissions(source / "tavrine-studio", fs::perms(0755));
            write_file(source / "resources/engine/ENGINE_VERSION", "2\n");
            c.add(source);
            // ustar cannot say a file is sparse and stores it whole, and a device needs root to be
            // made: those packages hold only what a program folder may.
            const bool refusable = !(c.name == "a sparse file" && format == "ustar") &&
                                   !(c.name.rfind("a character device", 0) == 0 && ::geteuid() != 0);
            const auto before = tree(f.app);
            Status installed = maintenance::install_package(tar_package(source, format, f.work), f.app,
                                                            "tavrine-studio", platform::swap_folders);
            if (refusable) {
                ASSERT_FALSE(installed.ok());
                EXPECT_EQ(installed.error(), maintenance::invalid_package_text);
                EXPECT_EQ(tree(f.app), before);
            } else {
                EXPECT_TRUE(installed.ok()) << installed.error();
            }
            EXPECT_EQ(f.beside(), std::vector<std::string>{});
            EXPECT_FALSE(fs::exists(f.dir / "outside"));
        }
    }
}

TEST(PackageInstall, ModesPassThroughTheUmask) {
    InstallFixture f;
    const mode_t previous = ::umask(022);
    Status installed = f.install({{"tavrine-studio", "#!/bin/sh\n", 0777}, {"resources/shared", "x", 0666}});
    ::umask(previous);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(fs::status(f.app / "tavrine-studio").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(f.app / "resources/shared").permissions(), fs::perms(0644));
}

TEST(PackageInstall, TheUnpackedSizeIsBounded) {
    constexpr std::size_t bound = 64u * 1024 * 1024;
    // A package this small may unpack to the floor of the bound, and not one byte more.
    ASSERT_EQ(maintenance::max_unpacked_bytes(1024 * 1024), bound);
    EXPECT_EQ(maintenance::max_unpacked_bytes(100u * 1024 * 1024), 2000u * 1024 * 1024);
    struct Case {
        std::string name;
        std::size_t zeros;
        bool installs;
    };
    const std::vector<Case> cases = {
        {"at the bound", bound - program.data.size(), true},
        {"one byte past it", bound - program.data.size() + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        Status installed = f.install({program, {"resources/zeros", "", 0644, '0', "", c.zeros}});
        EXPECT_EQ(installed.ok(), c.installs) << (installed.ok() ? "" : installed.error());
        if (!c.installs) {
            EXPECT_EQ(installed.error(), maintenance::invalid_package_text);
            EXPECT_EQ(read_file(f.app / "tavrine-studio"), "old program");
        }
        EXPECT_EQ(f.beside(), std::vector<std::string>{});
    }
}

TEST(PackageInstall, TheMembersAndNamesAreBounded) {
    using platform::ArchiveMember;
    using platform::ArchiveMemberKind;
    constexpr std::size_t bound = maintenance::max_package_members;
    auto folder = [](const std::string& name) {
        return ArchiveMember{ArchiveMemberKind::Folder, 0755, 0, name, ""};
    };
    struct Case {
        std::string name;
        std::vector<ArchiveMember> members;
        bool admitted;
    };
    std::vector<ArchiveMember> at_bound;
    for (std::size_t i = 0; i < bound; ++i) at_bound.push_back(folder("f" + std::to_string(i)));
    std::vector<ArchiveMember> past_bound = at_bound;
    past_bound.push_back(folder("one-more"));
    // The same folder listed again makes nothing new, but it is a member all the same.
    std::vector<ArchiveMember> repeated(bound + 1, folder("resources"));
    // Every folder on the way to a name is made, named or not.
    std::string deep;
    for (std::size_t i = 0; i + 1 < bound; ++i) deep += "d/";
    const std::vector<Case> cases = {
        {"at the bound", at_bound, true},
        {"one member past it", past_bound, false},
        {"a folder listed once too often", repeated, false},
        {"a file with as many names as the bound on its way",
         {{ArchiveMemberKind::File, 0644, 1, deep + "x", ""}},
         true},
        {"a file with one name more on its way",
         {{ArchiveMemberKind::File, 0644, 1, deep + "d/x", ""}},
         false},
        {"names on the way past the bound",
         {{ArchiveMemberKind::File, 0644, 1, deep + "x", ""}, folder("beside")},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        maintenance::PackageRules rules(1u << 30);
        Status verdict;
        for (const auto& member : c.members)
            if (verdict = rules.admit(member); !verdict.ok()) break;
        if (verdict.ok()) verdict = rules.finish();
        ASSERT_EQ(verdict.ok(), c.admitted);
        if (!c.admitted) {
            EXPECT_EQ(verdict.error(), maintenance::invalid_package_text);
        }
    }
}

// A small package of many members is refused before it costs the install more than the bound's
// worth of writes (100,000 folders took 9 s to unpack).
TEST(PackageInstall, AMemberCountBombIsRefused) {
    InstallFixture f;
    std::vector<PackageMember> members = {program};
    for (std::size_t i = 0; i < 2 * maintenance::max_package_members; ++i)
        members.push_back({"resources/f" + std::to_string(i), "", 0755, '5'});
    const std::string package = make_package(f.work, members);
    ASSERT_LT(package.size(), 256u * 1024);
    const auto before = tree(f.app);
    Status installed = maintenance::install_package(package, f.app, "tavrine-studio", platform::swap_folders);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), maintenance::invalid_package_text);
    EXPECT_EQ(tree(f.app), before);
    EXPECT_EQ(f.beside(), std::vector<std::string>{});
}

// A signed package whose member lies deeper than a path can name (820 folders on its way): the
// unpacking makes folders until the name is too long and refuses the package; the folders it made
// go with it, though no path beside the program can name the deepest of them.
TEST(PackageInstall, APackageDeeperThanAPathCanNameLeavesNothingBeside) {
    InstallFixture f;
    std::string deep = "resources/";
    for (int level = 0; level < 820; ++level) deep += "abcd/";
    ASSERT_GT(deep.size(), static_cast<std::size_t>(PATH_MAX));
    const auto before = tree(f.app);
    Status installed = f.install({program, {deep + "x", "x"}});
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), "The update could not be unpacked: File name too long (os error 36)");
    EXPECT_EQ(tree(f.app), before);
    EXPECT_EQ(f.beside(), std::vector<std::string>{});
}

// What an install killed at each step leaves: its archive, the archive's .part, the unpacked
// folder and the old copy after the swap.
TEST(PackageInstall, WhatKilledInstallsLeftIsClearedUnlessAnInstallIsRunning) {
    InstallFixture f;
    auto lay_debris = [&] {
        write_file(f.dir / ".app.update-aB3dE9", "archive");
        write_file(f.dir / ".app.update-Zx81Qp.part", "half an archive");
        write_file(f.dir / ".app.update-K2m4N6/resources/x", "unpacked");
        write_file(f.dir / ".app.update-P0o9I8.previous/tavrine-studio", "old copy");
    };
    write_file(f.dir / ".app.settings", "not ours to remove");
    write_file(f.dir / "app.update-note", "not ours to remove");

    lay_debris();
    {
        // An install is running: what lies there is its own.
        auto held = platform::lock_path(f.dir.path(), platform::LockWait::No);
        ASSERT_TRUE(held.ok() && held.value());
        maintenance::clear_install_debris(f.app);
        EXPECT_EQ(f.beside().size(), 6u);
    }
    maintenance::clear_install_debris(f.app);
    auto kept = f.beside();
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{".app.settings", "app.update-note"}));

    lay_debris();
    ASSERT_TRUE(f.install({program}).ok());
    kept = f.beside();
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{".app.settings", "app.update-note"}));
}

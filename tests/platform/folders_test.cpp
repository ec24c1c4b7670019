// What stands at a path, folder creation, renames and tree removal, against real folders.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "platform/files.h"
#include "platform/folder_listing.h"
#include "support/temp_env.h"

using namespace tavrine;
using tavrine::test::read_file;
using tavrine::test::TempDir;
using tavrine::test::write_file;

namespace fs = std::filesystem;

namespace {

using platform::FinalLink;
using platform::PathKind;

// A folder with one of each kind of entry, links included.
struct Zoo {
    // The TempDir is a member, so the whole zoo is removed with the Zoo.
    TempDir dir;
    Zoo() {
        write_file(dir / "file", "123");
        fs::create_directories(dir / "folder");
        fs::create_symlink(dir / "file", dir / "link-to-file");
        fs::create_directory_symlink(dir / "folder", dir / "link-to-folder");
        fs::create_symlink(dir / "nowhere", dir / "dangling");
        // EXPECT rather than ASSERT, since a fatal assertion returning out of a constructor would
        // leave a half-made Zoo.
        EXPECT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    }
};

TEST(PathInfo, AnswersWhatStandsAtThePathFollowingLinksOnlyWhenAsked) {
    Zoo zoo;
    struct Case {
        std::string name;
        FinalLink final_link;
        PathKind kind;
        std::uint64_t size;
    };
    // Following resolves a final link to what it reaches, and a dangling one to Missing. Refusing
    // reports any final link as Link with size 0, and size is counted only for files.
    const std::vector<Case> cases = {
        {"file", FinalLink::Follow, PathKind::File, 3},
        {"folder", FinalLink::Follow, PathKind::Folder, 0},
        {"pipe", FinalLink::Follow, PathKind::Other, 0},
        {"missing", FinalLink::Follow, PathKind::Missing, 0},
        {"link-to-file", FinalLink::Follow, PathKind::File, 3},
        {"link-to-file", FinalLink::Refuse, PathKind::Link, 0},
        {"link-to-folder", FinalLink::Follow, PathKind::Folder, 0},
        {"link-to-folder", FinalLink::Refuse, PathKind::Link, 0},
        {"dangling", FinalLink::Follow, PathKind::Missing, 0},
        {"dangling", FinalLink::Refuse, PathKind::Link, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (c.final_link == FinalLink::Follow ? " followed" : " refused"));
        auto info = platform::path_info(zoo.dir / c.name, c.final_link);
        ASSERT_TRUE(info.ok()) << info.error();
        EXPECT_EQ(info->kind, c.kind);
        EXPECT_EQ(info->size, c.size);
        // exists has to agree with the kind, so a dangling link is absent when followed but
        // present when refused.
        EXPECT_EQ(platform::exists(zoo.dir / c.name, c.final_link), c.kind != PathKind::Missing);
        if (c.final_link == FinalLink::Follow) {
            // is_folder is called without a FinalLink, so only the followed rows are compared with
            // it.
            EXPECT_EQ(platform::is_folder(zoo.dir / c.name), c.kind == PathKind::Folder);
        }
    }
}

TEST(PathInfo, AFileInTheWayIsAnErrorAndNotAMissingEntry) {
    Zoo zoo;
    // A regular file standing where a folder is needed is ENOTDIR, an error rather than Missing,
    // while exists still answers false.
    auto info = platform::path_info(zoo.dir / "file" / "inside");
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error(), "Not a directory (os error 20)");
    EXPECT_FALSE(platform::exists(zoo.dir / "file" / "inside"));
}

TEST(PathInfo, PermissionsAreTheModesBitsAndCanBeSet) {
    TempDir dir;
    write_file(dir / "script", "#!/bin/sh\n");
    ASSERT_TRUE(platform::set_permissions(dir / "script", 0750).ok());
    // permissions holds just the mode bits that were set, 0750 here.
    EXPECT_EQ(platform::path_info(dir / "script")->permissions, 0750u);
    EXPECT_EQ(platform::set_permissions(dir / "missing", 0600).error(),
              "No such file or directory (os error 2)");
}

TEST(FileSize, OnlyARegularFileHasOne) {
    Zoo zoo;
    struct Case {
        std::string name;
        std::string answer;  // the size, or the error
    };
    // A link to a file has that file's size, a folder gives EISDIR, and a pipe gives EINVAL.
    const std::vector<Case> cases = {
        {"file", "3"},
        {"link-to-file", "3"},
        {"folder", "Is a directory (os error 21)"},
        {"pipe", "Invalid argument (os error 22)"},
        {"missing", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto size = platform::file_size(zoo.dir / c.name);
        // The size or the error is turned into one string, so both kinds of answer compare against
        // the same column.
        EXPECT_EQ(size.ok() ? std::to_string(*size) : size.error(), c.answer);
    }
}

TEST(ReachesFolder, AListedLinkIsFollowedToWhatItReaches) {
    Zoo zoo;
    auto listing = platform::list_folder(zoo.dir.path());
    ASSERT_TRUE(listing.ok()) << listing.error();
    std::set<std::string> folders;
    for (const auto& entry : listing->entries) {
        // entry_path joins the listed folder and the entry's name.
        EXPECT_EQ(platform::entry_path(zoo.dir.path(), entry), zoo.dir / entry.name);
        if (platform::reaches_folder(zoo.dir.path(), entry)) folders.insert(entry.name);
    }
    // Only the folder and the link that reaches it count; the link to a file, the dangling link
    // and the pipe do not.
    EXPECT_EQ(folders, (std::set<std::string>{"folder", "link-to-folder"}));
}

TEST(CreateFolders, CreatesEveryMissingLevelAndRefusesAFileInTheWay) {
    TempDir dir;
    ASSERT_TRUE(platform::create_folders(dir / "a" / "b" / "c").ok());
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    // Levels that already exist are no failure.
    EXPECT_TRUE(platform::create_folders(dir / "a" / "b").ok());
    write_file(dir / "file", "x");
    EXPECT_FALSE(platform::create_folders(dir / "file").ok());
    // A file in the way is refused whether it stands at the path or above it, and it keeps its
    // bytes.
    EXPECT_FALSE(platform::create_folders(dir / "file" / "below").ok());
    EXPECT_EQ(read_file(dir / "file"), "x");
}

TEST(RenamePath, MovesInOneStepOrAnswersTheSystemsErrorAndChangesNothing) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> plant;  // makes "from" and "to" under the folder
        std::string error;                           // empty: the rename succeeds
    };
    // Each row plants "from" and "to" in a fresh folder and expects the system rename's own
    // answer.
    const std::vector<Case> cases = {
        {"a file over a file",
         [](const fs::path& d) {
             write_file(d / "from", "new");
             write_file(d / "to", "old");
         },
         ""},
        {"a folder over an empty folder",
         [](const fs::path& d) {
             write_file(d / "from" / "inside", "new");
             fs::create_directories(d / "to");
         },
         ""},
        {"nothing to move", [](const fs::path& d) { write_file(d / "to", "old"); },
         "No such file or directory (os error 2)"},
        {"a folder over a folder that holds something",
         [](const fs::path& d) {
             write_file(d / "from" / "inside", "new");
             write_file(d / "to" / "kept", "old");
         },
         "Directory not empty (os error 39)"},
        {"a file over a folder",
         [](const fs::path& d) {
             write_file(d / "from", "new");
             fs::create_directories(d / "to");
         },
         "Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.plant(dir.path());
        // Whether "from" was there is noted first, so a failed rename can be shown to leave it as
        // it was.
        const bool had_from = fs::exists(dir / "from");
        auto renamed = platform::rename_path(dir / "from", dir / "to");
        if (c.error.empty()) {
            ASSERT_TRUE(renamed.ok()) << renamed.error();
            EXPECT_FALSE(fs::exists(dir / "from"));
            EXPECT_TRUE(fs::exists(dir / "to"));
        } else {
            ASSERT_FALSE(renamed.ok());
            EXPECT_EQ(renamed.error(), c.error);
            // On failure, "from" is as it was and "to" is still in place.
            EXPECT_EQ(fs::exists(dir / "from"), had_from);
            EXPECT_TRUE(fs::exists(dir / "to"));
        }
    }
}

TEST(RemoveTree, RemovesLinksAsLinksAndNeverWhatTheyReach) {
    struct Case {
        std::string name;
        std::string removed;  // the entry of the folder handed to remove_tree
    };
    // Each row removes one entry of the same planted layout, including a name that does not exist,
    // which must still succeed.
    const std::vector<Case> cases = {
        {"a tree holding links out", "tree"},
        {"a link to a folder", "link-to-outside"},
        {"a link to a file", "link-to-precious"},
        {"a dangling link", "dangling"},
        {"a plain file", "plain"},
        {"nothing at all", "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "outside" / "precious.txt", "kept");
        write_file(dir / "tree" / "a" / "b" / "deep.txt", "x");
        write_file(dir / "tree" / "top.txt", "x");
        // Both links inside the tree lead outside it, so following either would reach the precious
        // file.
        fs::create_directory_symlink(dir / "outside", dir / "tree" / "a" / "to-outside");
        fs::create_symlink(dir / "outside" / "precious.txt", dir / "tree" / "to-precious");
        fs::create_directory_symlink(dir / "outside", dir / "link-to-outside");
        fs::create_symlink(dir / "outside" / "precious.txt", dir / "link-to-precious");
        fs::create_symlink(dir / "nowhere", dir / "dangling");
        write_file(dir / "plain", "x");

        auto removed = platform::remove_tree(dir / c.removed);
        ASSERT_TRUE(removed.ok()) << removed.error();
        // symlink_status does not follow a link, so a leftover link, even a dangling one, would
        // still count as existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / c.removed)));
        EXPECT_EQ(read_file(dir / "outside" / "precious.txt"), "kept");
        // Neither the outside folder nor its file may be touched by any row.
        EXPECT_TRUE(fs::is_directory(dir / "outside"));
    }
}

// A tree deeper than a path can name, made as an unpacking makes one (each folder in the
// descriptor of the one above), goes whole: a file and a second folder at every level, and a link
// at the bottom removed as a link.
TEST(RemoveTree, RemovesATreeDeeperThanAPathCanName) {
    TempDir dir;
    write_file(dir / "outside" / "precious.txt", "kept");
    fs::create_directory(dir / "deep");
    // Each level's name is 200 bytes; with the slash it adds 201 to a path.
    const std::string name(200, 'd');
    constexpr int depth = 30;  // 30 names of 201 bytes: past PATH_MAX
    // 30 × 201 is 6'030 bytes; the assertion stops the test if PATH_MAX is large enough that the
    // tree would not go past it.
    ASSERT_GT(depth * (name.size() + 1), static_cast<std::size_t>(PATH_MAX));
    // Only descriptors and *at calls are used below, so no path longer than PATH_MAX is ever
    // built.
    int folder = ::open((dir / "deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (int level = 0; level < depth; ++level) {
        ASSERT_EQ(::mkdirat(folder, name.c_str(), 0755), 0) << level;
        ASSERT_EQ(::mkdirat(folder, "beside", 0755), 0) << level;
        const int file = ::openat(folder, "file", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0) << level;
        ::close(file);
        // The next level is opened before the current one is closed, so exactly one folder
        // descriptor is open between steps.
        const int below = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(below, 0) << level;
        ::close(folder);
        folder = below;
    }
    // The link at the bottom points outside the tree and must be removed without reaching its
    // destination.
    ASSERT_EQ(::symlinkat((dir / "outside").c_str(), folder, "to-outside"), 0);
    ::close(folder);

    auto removed = platform::remove_tree(dir / "deep");
    EXPECT_TRUE(removed.ok()) << removed.error();
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "deep")));
    EXPECT_EQ(read_file(dir / "outside" / "precious.txt"), "kept");
}

TEST(RemoveTree, GoesOnPastWhatCannotBeRemovedAndAnswersTheFirstFailure) {
    TempDir dir;
    write_file(dir / "tree" / "a-first.txt", "x");
    write_file(dir / "tree" / "locked" / "stuck.txt", "stuck");
    write_file(dir / "tree" / "locked" / "loose.txt", "x");
    write_file(dir / "tree" / "z-last" / "deep.txt", "x");
    std::vector<fs::path> asked;
    // The callback is asked for each path in turn. It refuses stuck.txt and removes everything
    // else through remove_entry, and the tree is expected to go on past the refusal.
    auto removed = platform::remove_tree(dir / "tree", [&](const fs::path& path) -> Status {
        asked.push_back(path);
        if (path.filename() == "stuck.txt") return error("Operation not permitted (os error 1)");
        return platform::remove_entry(path);
    });
    ASSERT_FALSE(removed.ok());
    // The first failure is the one reported, and only the refused file remains with its bytes.
    EXPECT_EQ(removed.error(), "Operation not permitted (os error 1)");
    EXPECT_EQ(read_file(dir / "tree" / "locked" / "stuck.txt"), "stuck");
    // loose.txt is beside the refused file and is still removed.
    EXPECT_FALSE(fs::exists(dir / "tree" / "locked" / "loose.txt"));
    EXPECT_FALSE(fs::exists(dir / "tree" / "a-first.txt"));
    EXPECT_FALSE(fs::exists(dir / "tree" / "z-last"));
    // A folder is emptied before it is asked to go.
    auto position = [&](const fs::path& path) {
        // find gives asked.end() for a path never asked, so its position would be asked.size().
        return std::find(asked.begin(), asked.end(), path) - asked.begin();
    };
    EXPECT_LT(position(dir / "tree" / "z-last" / "deep.txt"), position(dir / "tree" / "z-last"));
    // The tree's own root is asked last, after everything below it.
    EXPECT_EQ(asked.back(), dir / "tree");
}

}  // namespace

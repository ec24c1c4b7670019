/*
 * Tests the file helpers of platform/files.h against real files in a fresh TempDir: replacement
 * through a temporary name, bounded reads, tail reads and private appends, removal, newest entry
 * and modification time, folder size, the first link below a root, held files and renames that
 * never take an existing name. Failures are compared as strings of the form "<system message> (os
 * error N)". Operations that could block on a FIFO or device run inside settles_within, whose
 * empty optional means the operation did not finish in time.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <vector>

#include "support/settles_within.h"
#include "support/temp_env.h"

using namespace tavrine;
using tavrine::test::read_file;
using tavrine::test::TempDir;
using tavrine::test::write_file;

namespace fs = std::filesystem;

namespace {

// It takes the distance from system_clock's now back to the wanted time_t and subtracts it from
// the file clock's now, which turns a time in seconds into a file_time_type.
void set_mtime(const fs::path& path, long long seconds) {
    fs::last_write_time(
        path, fs::file_time_type::clock::now() -
                  (std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(seconds)));
}

TEST(ReplaceFile, ReplacesWholeAndLeavesNoTemporary) {
    TempDir dir;
    write_file(dir / "a.txt", "old");
    // The arguments are the target, its temporary name, then the new content.
    ASSERT_TRUE(platform::replace_file(dir / "a.txt", dir / "a.txt.tmp", "new bytes").ok());
    EXPECT_EQ(read_file(dir / "a.txt"), "new bytes");
    // The temporary has been renamed onto the target, so nothing is left at its name.
    EXPECT_FALSE(fs::exists(dir / "a.txt.tmp"));
}

TEST(ReplaceFile, AFailedRenameKeepsTheTargetAndTheWholeNewContent) {
    TempDir dir;
    // A folder with something in it stands at the target, so the final rename fails with EISDIR.
    fs::create_directories(dir / "target" / "inside");  // a non-empty folder cannot be replaced
    auto replaced = platform::replace_file(dir / "target", dir / "target.tmp", "bytes");
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(dir / "target" / "inside"));
    // After the failed rename the temporary still holds all of the new bytes.
    EXPECT_EQ(read_file(dir / "target.tmp"), "bytes");
}

TEST(ReadFile, BoundedAndHonestAboutFailures) {
    TempDir dir;
    write_file(dir / "five", "12345");
    // A limit equal to the size is allowed; one byte under it, 4 for a 5-byte file, gives EFBIG.
    EXPECT_EQ(platform::read_file(dir / "five", 5).value(), "12345");
    EXPECT_EQ(platform::read_file(dir / "five", 4).error(), "File too large (os error 27)");
    EXPECT_EQ(platform::read_file(dir / "missing", 5).error(), "No such file or directory (os error 2)");
    // A folder gives EISDIR rather than an empty read.
    EXPECT_EQ(platform::read_file(dir.path(), 5).error(), "Is a directory (os error 21)");
}

TEST(ReplaceFile, ALinkPlantedAtTheTemporaryNameIsNeverWrittenThrough) {
    struct Planted {
        const char* name;
        bool outside_exists;  // the link leads to a file, or nowhere yet
    };
    // Each row gets its own TempDir, so the two plantings cannot affect each other.
    for (const Planted& row : {Planted{"link to a file", true}, Planted{"dangling link", false}}) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const fs::path outside = dir / "outside.txt";
        if (row.outside_exists) write_file(outside, "keep");
        fs::create_directories(dir / "data");
        // A symlink already sits at the temporary name, pointing outside the data folder.
        fs::create_symlink(outside, dir / "data" / "a.json.tmp");

        ASSERT_TRUE(platform::replace_file(dir / "data" / "a.json", dir / "data" / "a.json.tmp", "new").ok());
        EXPECT_EQ(read_file(dir / "data" / "a.json"), "new");
        // The target must end up a regular file holding the new bytes, not the planted link.
        EXPECT_FALSE(fs::is_symlink(dir / "data" / "a.json"));
        // In the dangling case the link's destination must not come into being, so nothing was
        // written through the link.
        EXPECT_EQ(fs::exists(outside), row.outside_exists);
        if (row.outside_exists) {
            EXPECT_EQ(read_file(outside), "keep");
        }
    }
}

TEST(ReadFile, RefusesAtOnceWhatIsNoRegularFile) {
    TempDir dir;
    // Opening a FIFO for reading would wait for a writer, so a helper that opens before checking
    // the kind would hang here.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // read_file follows a final link by default, so these names reach the devices themselves;
    // /dev/zero never ends.
    fs::create_symlink("/dev/null", dir / "device");
    fs::create_symlink("/dev/zero", dir / "endless");
    struct Case {
        const char* name;
        std::string error;
    };
    for (const Case& row :
         {Case{"fifo", "Invalid argument (os error 22)"}, Case{"device", "Invalid argument (os error 22)"},
          Case{"endless", "Invalid argument (os error 22)"}}) {
        SCOPED_TRACE(row.name);
        auto read =
            test::settles_within([path = dir / row.name] { return platform::read_file(path, 1 << 20); });
        // An empty optional means the read did not finish within the time settles_within allows.
        ASSERT_TRUE(read.has_value()) << "the read blocked";
        ASSERT_FALSE(read->ok());
        EXPECT_EQ(read->error(), row.error);
    }
}

TEST(FileEnds, ReadingTheEndAndAppendingRefuseAtOnceWhatIsNoRegularFile) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "device");
    using Operation = std::function<Status(const fs::path&)>;
    // Each operation is wrapped to return a plain Status; the tail's content is dropped, since
    // only failure matters here.
    const std::vector<std::pair<const char*, Operation>> operations = {
        {"read_last_lines",
         [](const fs::path& path) -> Status {
             auto tail = platform::read_last_lines(path, 10, 1 << 20);
             if (!tail.ok()) return error(tail.error());
             return {};
         }},
        {"append_private", [](const fs::path& path) { return platform::append_private(path, "line\n"); }},
    };
    for (const auto& [name, operation] : operations) {
        for (const char* kind : {"fifo", "device"}) {
            SCOPED_TRACE(std::string(name) + " of a " + kind);
            auto outcome = test::settles_within([operation, path = dir / kind] { return operation(path); });
            ASSERT_TRUE(outcome.has_value()) << "it waited on the other end";
            ASSERT_FALSE(outcome->ok());
            // Opened for writing, a FIFO without a reader fails before it can be looked at.
            const bool no_reader =
                std::string_view(name) == "append_private" && std::string_view(kind) == "fifo";
            // Appending to a FIFO with no reader gives ENXIO; every other pairing gives EINVAL.
            EXPECT_EQ(outcome->error(), no_reader ? "No such device or address (os error 6)"
                                                  : "Invalid argument (os error 22)");
        }
    }
}

TEST(ReadFile, ALinkAtTheNameIsRefusedWhenAsked) {
    TempDir dir;
    write_file(dir / "outside", "secret");
    fs::create_symlink(dir / "outside", dir / "link");
    // The default follows the final link; with FinalLink::Refuse the same name gives ELOOP.
    EXPECT_EQ(platform::read_file(dir / "link", 100).value(), "secret");
    EXPECT_EQ(platform::read_file(dir / "link", 100, platform::FinalLink::Refuse).error(),
              "Too many levels of symbolic links (os error 40)");
}

TEST(RemoveFile, AMissingFileIsAnError) {
    TempDir dir;
    write_file(dir / "a", "x");
    EXPECT_TRUE(platform::remove_file(dir / "a").ok());
    // Removing a name that is already gone is reported as ENOENT, not as success.
    EXPECT_EQ(platform::remove_file(dir / "a").error(), "No such file or directory (os error 2)");
}

TEST(NewestEntry, NewestSecondWinsAndOtherEndingsAreIgnored) {
    TempDir dir;
    // A missing folder gives an empty answer rather than an error.
    EXPECT_FALSE(platform::newest_entry(dir / "missing", ".als"));
    write_file(dir / "old.als", "");
    write_file(dir / "new.als", "");
    write_file(dir / "newest.txt", "");
    // newest.txt is given the latest time, but only names ending in ".als" compete, so new.als
    // wins.
    set_mtime(dir / "old.als", 1'000'000);
    set_mtime(dir / "new.als", 2'000'000);
    set_mtime(dir / "newest.txt", 3'000'000);
    EXPECT_EQ(platform::newest_entry(dir.path(), ".als"), dir / "new.als");
    EXPECT_EQ(platform::modified_seconds(dir / "new.als"), 2'000'000u);
    // A missing file gives 0 rather than an error.
    EXPECT_EQ(platform::modified_seconds(dir / "missing"), 0u);
}

TEST(FolderSize, CountsTheFilesDirectlyInside) {
    TempDir dir;
    write_file(dir / "a", "123");
    write_file(dir / "b", "45");
    write_file(dir / "sub" / "c", "6789");
    // Only a and b count, 3 + 2 = 5; neither the file inside sub nor the sub folder itself adds
    // anything.
    EXPECT_EQ(platform::folder_size(dir.path()), 5u);
    EXPECT_EQ(platform::folder_size(dir / "missing"), 0u);
}

TEST(FolderSize, ALinkDoesNotCountWhatItPointsTo) {
    TempDir dir;
    write_file(dir / "in" / "a", "123");
    write_file(dir / "big", std::string(1000, 'x'));
    fs::create_symlink(dir / "big", dir / "in" / "link");
    // The link adds neither the 1000 bytes of big nor a size of its own, so the total stays 3.
    EXPECT_EQ(platform::folder_size(dir / "in"), 3u);
}

TEST(FirstLinkBelow, FindsTheFirstLinkBetweenTheRootAndThePath) {
    TempDir dir;
    const fs::path root = dir / "data";
    fs::create_directories(root / "real" / "deeper");
    write_file(root / "real" / "file.json", "{}");
    write_file(dir / "elsewhere" / "file.json", "{}");
    // folder_link leads outside the root, up loops back to real, file_link.json is a link to a
    // file, and root_link stands for the root itself.
    fs::create_directory_symlink(dir / "elsewhere", root / "folder_link");
    fs::create_directory_symlink(root / "real", root / "real" / "deeper" / "up");
    fs::create_symlink(dir / "elsewhere" / "file.json", root / "real" / "file_link.json");
    fs::create_directory_symlink(root, dir / "root_link");
    struct Case {
        fs::path root;
        fs::path path;
        std::optional<fs::path> link;
    };
    // An empty link means no link lies between the root and the path; missing components further
    // down are no error.
    const std::vector<Case> cases = {
        {root, root / "real" / "file.json", std::nullopt},
        {root, root / "real" / "missing" / "x.json", std::nullopt},
        {root, root / "missing.json", std::nullopt},
        {root, root, std::nullopt},
        {root, root / "folder_link" / "file.json", root / "folder_link"},
        {root, root / "folder_link", root / "folder_link"},
        {root, root / "real" / "file_link.json", root / "real" / "file_link.json"},
        {root, root / "real" / "deeper" / "up" / "file.json", root / "real" / "deeper" / "up"},
        // The root itself may be a link; only what lies below it is judged.
        {dir / "root_link", dir / "root_link" / "real" / "file.json", std::nullopt},
        {dir / "root_link", dir / "root_link" / "folder_link" / "x", dir / "root_link" / "folder_link"},
    };
    for (const auto& c : cases) {
        auto link = platform::first_link_below(c.root, c.path);
        ASSERT_TRUE(link.ok()) << c.path << ": " << link.error();
        EXPECT_EQ(*link, c.link) << c.path;
    }
    for (const fs::path& outside :
         {dir / "elsewhere" / "file.json", root / ".." / "data2" / "x", fs::path("data/x")}) {
        auto refused = platform::first_link_below(root, outside);
        ASSERT_FALSE(refused.ok()) << outside;
        EXPECT_EQ(refused.error(), "Invalid argument (os error 22)");
    }
}

TEST(HeldFile, IsNotRemovedWhileHeldAndIsOnceLetGo) {
    TempDir dir;
    // The answer is a Status-like result holding an optional hold; a second create at a taken name
    // succeeds but holds nothing.
    auto held = platform::create_held_file(dir / "copy");
    ASSERT_TRUE(held.ok() && held->has_value()) << held.error();
    auto again = platform::create_held_file(dir / "copy");
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->has_value());

    auto removed = platform::remove_unless_held(dir / "copy");
    ASSERT_TRUE(removed.ok());
    // While the file is held, the call answers false and the file stays.
    EXPECT_FALSE(*removed);
    EXPECT_TRUE(fs::exists(dir / "copy"));

    // Resetting the optional lets go of the hold, and the next call removes the file.
    held.value().reset();
    removed = platform::remove_unless_held(dir / "copy");
    ASSERT_TRUE(removed.ok());
    EXPECT_TRUE(*removed);
    EXPECT_FALSE(fs::exists(dir / "copy"));

    // A link goes as a link; what it points to stays.
    write_file(dir / "target", "keep");
    fs::create_symlink(dir / "target", dir / "link");
    // Removing a link removes only the link.
    removed = platform::remove_unless_held(dir / "link");
    ASSERT_TRUE(removed.ok());
    EXPECT_TRUE(*removed);
    EXPECT_EQ(read_file(dir / "target"), "keep");
    // A missing name is an error, not a false answer.
    EXPECT_FALSE(platform::remove_unless_held(dir / "missing").ok());
}

TEST(RenameIfFree, NeverTakesTheNameOfAnotherFile) {
    TempDir dir;
    write_file(dir / "a", "first");
    write_file(dir / "b", "second");
    // b exists, so the answer is false and neither file changes.
    auto renamed = platform::rename_if_free(dir / "a", dir / "b");
    ASSERT_TRUE(renamed.ok());
    EXPECT_FALSE(*renamed);
    EXPECT_EQ(read_file(dir / "a"), "first");
    EXPECT_EQ(read_file(dir / "b"), "second");

    renamed = platform::rename_if_free(dir / "a", dir / "c");
    ASSERT_TRUE(renamed.ok());
    EXPECT_TRUE(*renamed);
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(read_file(dir / "c"), "first");
    // A missing source is an error rather than false.
    EXPECT_FALSE(platform::rename_if_free(dir / "missing", dir / "d").ok());
}

TEST(AppendPrivate, CreatesOwnerOnlyFoldersAndFile) {
    TempDir dir;
    const fs::path file = dir / "logs" / "deeper" / "x.log";
    // The two missing folder levels are created as part of the first append.
    ASSERT_TRUE(platform::append_private(file, "one\n").ok());
    ASSERT_TRUE(platform::append_private(file, "two\n").ok());
    EXPECT_EQ(read_file(file), "one\ntwo\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The file is created with mode 0600 and the folders with 0700, masked here to the permission
    // bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "logs").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace

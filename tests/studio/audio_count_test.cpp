// The audio walker over small trees: names, hidden entries, links, cycles, the cap and depth.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "studio/studio.h"
#include "support/temp_env.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;
using studio::count_audio_files;

void touch(const fs::path& file) {
    test::write_file(file, "");
}

TEST(AudioCount, NamesAreJudgedByTheirExtensionInAnyCaseOfAToZ) {
    struct Case {
        const char* name;
        bool counts;
    };
    const std::vector<Case> cases = {
        {"Kick.WAV", true},   {"loop.aif", true},   {"pad.Aiff", true},      {"vox.flac", true},
        {"a.b.wav", true},    {"kick.wave", false}, {"kick.mp3", false},     {"wav", false},
        {".kick.wav", false}, {"kick.", false},     {"kick.wav.txt", false}, {"KICK.FLAC", true},
        {"kick.wa", false},   {"kick.WaV", true},   {"kick.\xff", false},
    };
    for (const auto& c : cases) {
        test::TempDir bank;
        touch(bank / c.name);
        EXPECT_EQ(count_audio_files(bank.path()), c.counts ? 1u : 0u) << c.name;
    }
}

TEST(AudioCount, HiddenFoldersAreNotEnteredButAHiddenRootIsWalked) {
    test::TempDir dir;
    fs::path root = dir / ".bank";
    touch(root / "a.wav");
    touch(root / ".hidden" / "deep" / "er" / "b.wav");
    touch(root / "shown" / ".c.wav");
    touch(root / "shown" / "d.wav");
    EXPECT_EQ(count_audio_files(root), 2u);
}

TEST(AudioCount, MissingPathsAndFilesCountNothing) {
    test::TempDir dir;
    touch(dir / "x.wav");
    EXPECT_EQ(count_audio_files(dir / "missing"), 0u);
    EXPECT_EQ(count_audio_files(dir / "x.wav"), 0u);
}

TEST(AudioCount, ALinkToAnotherFolderAddsItsFiles) {
    test::TempDir dir;
    touch(dir / "elsewhere" / "one.wav");
    touch(dir / "elsewhere" / "two.aif");
    touch(dir / "bank" / "own.flac");
    fs::create_directory_symlink(dir / "elsewhere", dir / "bank" / "linked");
    EXPECT_EQ(count_audio_files(dir / "bank"), 3u);
}

TEST(AudioCount, ADanglingLinkIsJudgedByItsName) {
    test::TempDir dir;
    fs::create_directories(dir / "bank");
    fs::create_symlink(dir / "gone", dir / "bank" / "x.wav");
    fs::create_symlink(dir / "gone", dir / "bank" / "folder");
    EXPECT_EQ(count_audio_files(dir / "bank"), 1u);
}

TEST(AudioCount, LinkCyclesAreWalkedOnce) {
    test::TempDir dir;
    fs::path bank = dir / "bank";
    touch(bank / "a.wav");
    touch(bank / "sub" / "b.wav");
    fs::create_directory_symlink(bank, bank / "sub" / "up");    // back to the root
    fs::create_directory_symlink(bank / "sub", bank / "self");  // a second way into sub
    fs::create_directory_symlink(".", bank / "sub" / "here");   // sub itself
    // sub is walked once, whether it is reached as "sub" or as "self" first.
    const studio::AudioCount walked = studio::walk_audio_files(bank);
    EXPECT_EQ(walked.files, 2u);
    EXPECT_EQ(walked.folders, 2u);
}

TEST(AudioCount, EachFolderIsEnteredOnceWhicheverLinksLeadToIt) {
    // Every folder of the chain holds two links to the next one and one sample: a walk that
    // entered a folder once per way to it would enter the last one 2^depth times.
    test::TempDir dir;
    constexpr int depth = 20;
    for (int i = 0; i <= depth; ++i) touch(dir / ("f" + std::to_string(i)) / "s.wav");
    for (int i = 0; i < depth; ++i) {
        const fs::path next = dir / ("f" + std::to_string(i + 1));
        fs::create_directory_symlink(next, dir / ("f" + std::to_string(i)) / "a");
        fs::create_directory_symlink(next, dir / ("f" + std::to_string(i)) / "b");
    }
    const studio::AudioCount walked = studio::walk_audio_files(dir / "f0");
    EXPECT_EQ(walked.files, static_cast<std::uint64_t>(depth + 1));
    EXPECT_EQ(walked.folders, static_cast<std::uint64_t>(depth + 1));
}

TEST(AudioCount, TheFoldersEnteredAreBounded) {
    test::TempDir dir;
    for (const char* folder : {"a", "b", "c", "d"}) touch(dir / folder / "s.wav");
    for (std::uint64_t bound : {0u, 1u, 3u, 5u, 9u}) {
        const studio::AudioCount walked = studio::walk_audio_files(dir.path(), {.folders = bound});
        EXPECT_EQ(walked.folders, std::min<std::uint64_t>(bound, 5)) << bound;
        EXPECT_EQ(walked.files, bound == 0 ? 0 : std::min<std::uint64_t>(bound - 1, 4)) << bound;
    }
}

TEST(AudioCount, TheCapStopsTheWholeWalkAcrossNestedFolders) {
    test::TempDir dir;
    for (const char* folder : {"a", "a/b", "a/b/c", "d"})
        for (int i = 0; i < 3; ++i) touch(dir / folder / ("s" + std::to_string(i) + ".wav"));
    for (std::uint64_t cap : {0u, 1u, 4u, 7u, 11u}) EXPECT_EQ(count_audio_files(dir.path(), cap), cap);
    EXPECT_EQ(count_audio_files(dir.path(), 12), 12u);
    EXPECT_EQ(count_audio_files(dir.path(), 100), 12u);
}

TEST(AudioCount, ADeepTreeNeedsNoDeepStack) {
    test::TempDir dir;
    fs::path deepest = dir.path();
    // Well past what a recursive walk could hold in the small stack below, and short of the
    // longest path the system takes.
    const int levels = static_cast<int>((3000 - dir.path().string().size()) / 2);
    for (int i = 0; i < levels; ++i) fs::create_directory(deepest /= "d");
    touch(deepest / "a.wav");

    // A walk that recursed per level would need far more than this small stack.
    std::uint64_t counted = 0;
    ASSERT_TRUE(platform::run_with_stack(64 * 1024, [&] { counted = count_audio_files(dir.path()); }).ok());
    EXPECT_EQ(counted, 1u);
}

}  // namespace
}  // namespace tavrine

// Finding the usual tools' sample folders under a home folder handed in.

#include <gtest/gtest.h>

#include "core/json_text.h"
#include "studio/studio.h"
#include "support/temp_env.h"

namespace tavrine {
namespace {

namespace fs = std::filesystem;

json bank(const fs::path& path, const char* label, int files) {
    return {{"enabled", true}, {"files", files}, {"label", label}, {"path", path.string()}};
}

// Runs in `folder` as the working folder, putting the old one back afterwards.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

TEST(SampleBanks, FoldersWithAudioAreAnsweredInTheTablesOrderWithoutMerging) {
    test::TempDir home;
    const fs::path h = home.path();
    test::write_file(h / "Documents/Splice/sounds/kit/kick.wav", "");
    test::write_file(h / "Documents/Splice/sounds/snare.WAV", "");
    // The same folder reached again through a link is answered again.
    fs::create_directories(h / "Music/Ableton/User Library");
    fs::create_directory_symlink(h / "Documents/Splice/sounds", h / "Music/Ableton/User Library/Samples");
    // Folders without a counted file are left out: none, only hidden ones, only other kinds.
    fs::create_directories(h / "Splice/sounds");
    test::write_file(h / "Documents/Native Instruments/.cache/a.wav", "");
    test::write_file(h / "Music/Audio Music Apps/loop.mp3", "");

    EXPECT_EQ(studio::detect_sample_banks(h),
              json::array({bank(h / "Documents/Splice/sounds", "Splice", 2),
                           bank(h / "Music/Ableton/User Library/Samples", "Ableton User Library", 2)}));
}

TEST(SampleBanks, NothingFoundIsAnEmptyList) {
    test::TempDir home;
    EXPECT_EQ(studio::detect_sample_banks(home.path()), json::array());
}

TEST(SampleBanks, WithoutAHomeTheCandidatesAreTakenAsWrittenInTheWorkingFolder) {
    test::TempDir work;
    test::write_file(work / "Splice/sounds/a.flac", "");
    WorkingFolder inside(work.path());

    EXPECT_EQ(studio::detect_sample_banks(fs::path()), json::array({bank("Splice/sounds", "Splice", 1)}));
}

TEST(SampleBanks, WindowsRowsAreNeverReadAgainstTheWorkingFolder) {
    // Here a Windows path is one plain name; a folder made so in the working folder is not a bank,
    // with or without a home.
    struct Case {
        const char* row;
        bool with_home;
    };
    const char* fl20 = "C:\\Program Files\\Image-Line\\FL Studio 20\\Data\\Patches\\Packs";
    const char* fl21 = "C:\\Program Files\\Image-Line\\FL Studio 21\\Data\\Patches\\Packs";
    for (const Case& c : {Case{fl20, true}, Case{fl21, true}, Case{fl20, false}, Case{fl21, false}}) {
        test::TempDir home;
        test::TempDir work;
        test::write_file(work / c.row / "pack/b.aif", "");
        WorkingFolder inside(work.path());

        EXPECT_EQ(studio::detect_sample_banks(c.with_home ? home.path() : fs::path()), json::array())
            << c.row << (c.with_home ? " with" : " without") << " a home";
    }
}

}  // namespace
}  // namespace tavrine

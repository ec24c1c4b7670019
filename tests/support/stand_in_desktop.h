#pragma once
// A desktop of the test's own for the opener: default applications written as small shell
// scripts, registered in the isolated home's XDG data and config folders. The machine's own
// applications are out of sight (XDG_DATA_DIRS keeps only its MIME database), so a kind of file
// or address without a stand-in has no application at all.
//
// Set it up after IsolatedHome and before starting the program: the desktop's registry is read
// once per process.

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_env.h"

namespace tavrine::test {

class StandInDesktop {
public:
    explicit StandInDesktop(const std::filesystem::path& home);

    // Registers `script` (a shell script's body) as the default application for the MIME types (a
    // scheme's type is "x-scheme-handler/<scheme>"). "$@" holds the address it was asked to
    // open, or for files the file's path.
    void set_default(const std::string& name, const std::vector<std::string>& mime_types,
                     const std::string& script);

private:
    std::filesystem::path home_;
    std::string defaults_;
    ScopedEnv env_;
};

}  // namespace tavrine::test

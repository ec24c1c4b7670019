#pragma once
// A machine for engine tests: an isolated home, a resource folder holding a copy of the stand-in
// engine, the run's folders (handed to the code under test), and the stand-in uv's log of its
// command lines. The run's folders lie under a home of their own, apart from the process's HOME,
// so code that found its folders in the environment instead would miss them.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/folders.h"
#include "engine/engine.h"
#include "storage/data_folder.h"
#include "support/temp_env.h"

namespace tavrine::test {

class EngineMachine : public ::testing::Test {
protected:
    EngineMachine();

    // Live's User Library exists with a folder of Live's own in it (Live is installed).
    void install_live();

    std::filesystem::path home() const { return home_.home(); }
    // The home of the run's folders.
    std::filesystem::path run_home() const { return home() / "run"; }
    const Folders& folders() const { return folders_; }
    // The part of them the engine's children are run with, as the program hands it.
    tavrine::engine::EngineFolders engine_folders() const { return {folders_.home, folders_.cache_root}; }
    // The run's data folder, made from those folders as the program makes it.
    const storage::DataFolder& data() const { return data_; }
    std::filesystem::path resources() const { return home() / "program" / "resources"; }
    std::filesystem::path shipped() const { return resources() / "engine"; }
    std::filesystem::path app_data() const { return run_home() / ".local/share/app.tavrine-studio.studio"; }
    std::filesystem::path user_library() const { return run_home() / "Documents/Ableton/User Library"; }
    std::filesystem::path script_folder() const { return user_library() / "Remote Scripts/Tavrine"; }

    // The argument lists the stand-in uv was called with, in order, and the whole log lines.
    std::vector<std::vector<std::string>> uv_calls() const;
    std::vector<nlohmann::json> uv_log() const;
    void forget_uv_calls() const;

    IsolatedHome home_;
    ScopedEnv env_;
    Folders folders_;
    storage::DataFolder data_;
    std::filesystem::path uv_log_path_;
};

}  // namespace tavrine::test

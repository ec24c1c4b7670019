#include "engine/engine_fixture.h"

#include <fstream>
#include <sstream>

#include "engine/engine_install.h"
#include "support/test_folders.h"

namespace tavrine::test {

namespace fs = std::filesystem;

// folders_ and data_ are built in the initializer list from home_, so home_ must stay declared
// before them in the header.
EngineMachine::EngineMachine() : folders_(folders_under(run_home())), data_(folders_) {
    uv_log_path_ = home() / "uv-calls.jsonl";
    env_.set("TAVRINE_UV_LOG", uv_log_path_.string());
    env_.set("TAVRINE_UV_FAIL", std::nullopt);
    env_.set("TAVRINE_UV_HOLD", std::nullopt);
    env_.set("VIRTUAL_ENV", std::nullopt);
    env_.set("TAVRINE_ANALYSER_PYTHON", std::nullopt);
    auto copied = engine::copy_dir_all(TAVRINE_STAND_IN_ENGINE, shipped());
    // A failed copy fails the test but does not stop the constructor.
    if (!copied.ok()) ADD_FAILURE() << copied.error();
}

void EngineMachine::install_live() {
    fs::create_directories(user_library() / "Presets" / "Audio Effects");
}

std::vector<nlohmann::json> EngineMachine::uv_log() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(uv_log_path_);
    // If no log file exists yet, the result is an empty list.
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

std::vector<std::vector<std::string>> EngineMachine::uv_calls() const {
    std::vector<std::vector<std::string>> calls;
    for (const auto& line : uv_log()) calls.push_back(line["args"].get<std::vector<std::string>>());
    return calls;
}

void EngineMachine::forget_uv_calls() const {
    std::error_code ignored;
    fs::remove(uv_log_path_, ignored);
}

}  // namespace tavrine::test

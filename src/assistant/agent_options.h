#pragma once
// What the agent code needs from the rest of the program, gathered so tests can supply their own:
// the access token, the backend's chat address, the engine folder, the `uv` program, the clock,
// the two waits and the sleeper. program_agent_options() (assistant.h) gives the program's own.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/result.h"
#include "engine/engine.h"
#include "storage/app_log.h"
#include "storage/data_folder.h"

namespace tavrine::assistant {

// An access token given to the agent counts as fresh for this long; a message sent any later
// first hands over a new one.
inline constexpr std::chrono::seconds TOKEN_MAX_AGE{2400};
// After a stop message, how long a still-busy agent has to finish before its process tree ends.
inline constexpr std::chrono::milliseconds STOP_GRACE{3000};

struct AgentOptions {
    // A valid access token, or the account's sentence when none can be had. Called before the
    // agent's own locks are taken (under them only when the agent exited between two looks; the
    // account's lock is then the innermost). It may wait on the network.
    std::function<Result<std::string>()> access_token;
    // The backend's chat function, handed to the agent as its API base.
    std::string chat_url;
    // The engine folder in use; nothing when there is none.
    std::function<std::optional<std::filesystem::path>()> engine_dir;
    // The installed engine, whose environments the agent's `uv` uses; nothing before the
    // install (the agent then runs with uv's own defaults).
    std::function<std::optional<engine::EnginePaths>()> engine_paths;
    // The `uv` program that runs the agent.
    std::function<std::filesystem::path()> uv_program;
    // The monotonic clock the token's age is measured on.
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
    std::chrono::steady_clock::duration token_max_age = TOKEN_MAX_AGE;
    std::chrono::steady_clock::duration stop_grace = STOP_GRACE;
    // How the stop's grace is waited out, on a thread of its own. Tests hold it, so they decide
    // when the grace has passed instead of sleeping past it.
    std::function<void(std::chrono::steady_clock::duration)> sleep =
        [](std::chrono::steady_clock::duration span) { std::this_thread::sleep_for(span); };
    // The run's folders for the agent's environment (home, cache root); the assistant's files in
    // the data folder go through the DataFolder its commands are given.
    engine::EngineFolders folders;
    // The run's log, where the agent's error output is written.
    storage::AppLog log;
};

// The engine's own engine folder (kit_dir with the run's `engine` and the named kit, whose
// install record lies in the run's data folder `data`), installed paths (`engine`) and `uv`
// (find_uv), all in the run's `folders`, which the options carry too with the run's `log`, and
// the defaults above; the token source and chat address are left for the caller.
AgentOptions engine_agent_options(const engine::NamedKit& kit, const engine::InstalledEngine& engine,
                                  const engine::EngineFolders& folders, const storage::AppLog& log,
                                  const storage::DataFolder& data);

}  // namespace tavrine::assistant

#pragma once
// The first-run set-up of the shipped engine: the server's environment (venvs/base, `uv sync`)
// and the audio analyser's environment (venvs/analyser), each step a `uv` child.
// Runs on the engine status thread only; keeps no state (the file system says what is done).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "engine/engine.h"
#include "platform/process.h"

namespace tavrine::engine {

// Runs the command to its end as one step of the job, draining its error output. Fails with
// "<label>: <system error>" when it cannot start, "<label>: <removal_begun_text>" when the removal
// from the computer ended the job, "<label>: <last line of its error output>" when it exits non-zero, or
// "<label>: failed" when that output is empty. The last line is taken as written, even when it is
// blank.
Status run_setup_step(EngineJob& job, std::string_view label, const platform::ChildOptions& command);

// True when the analyser's interpreter exists and imports its modules.
bool analyser_ready(const std::filesystem::path& app_data);

// True for the shipped engine when venvs/base has no interpreter or the analyser is not ready.
bool engine_setup_needed(const std::optional<EnginePaths>& paths);

// Prepares the environments of the shipped engine, each step a `uv` child given the uv
// environment of the run's `folders`, all of them one EngineJob through the run's write gate
// `writes`; does nothing for a kit. The error is the text of the step that failed, or
// removal_begun_text when the removal had begun before the first.
Status setup_engine(const std::optional<EnginePaths>& paths, const EngineFolders& folders, WriteGate& writes);

}  // namespace tavrine::engine

/*
 * Runs the first-run set-up of the shipped engine as `uv` children and tells whether it is still
 * needed. engine_setup_needed looks for the base interpreter, then probes the analyser by
 * importing its modules. setup_engine syncs the base environment, and it rebuilds the analyser
 * only when that probe fails. All steps run under one EngineJob taken from the write gate, and
 * run_setup_step turns a child's failure into a labelled error.
 */
#include "engine/setup_steps.h"

#include "core/last_line.h"
#include "core/utf8.h"
#include "engine/uv_env.h"
#include "platform/files.h"

namespace tavrine::engine {

namespace fs = std::filesystem;

Status run_setup_step(EngineJob& job, std::string_view label, const platform::ChildOptions& command) {
    auto ran = job.run(command);
    if (!ran.ok()) return error(std::string(label) + ": " + ran.error());
    if (ran->status.success()) return {};
    // uv_command pipes the error output, so `err` holds it here; an empty output gives no line and
    // the message ends in "failed".
    auto line = last_line(ran->err, LastLine::AsWritten);
    return error(std::string(label) + ": " + line.value_or("failed"));
}

bool analyser_ready(const fs::path& app_data) {
    fs::path python = analyser_python(app_data);
    if (!platform::exists(python)) return false;
    platform::ChildOptions probe;
    // The interpreter file alone is not enough: a half-made environment exists but fails this
    // import, so it counts as not ready.
    probe.argv = {platform::path_argument(python), "-c", "import numpy, scipy, soundfile, mcp"};
    auto ran = platform::ChildProcess::run(probe);
    return ran.ok() && ran->status.success();
}

bool engine_setup_needed(const std::optional<EnginePaths>& paths) {
    if (!paths || !paths->shipped) return false;
    if (!platform::exists(base_python(paths->app_data))) return true;
    return !analyser_ready(paths->app_data);
}

Status setup_engine(const std::optional<EnginePaths>& paths, const EngineFolders& folders,
                    WriteGate& writes) {
    if (!paths || !paths->shipped) return {};
    const fs::path& app_data = paths->app_data;
    // One job for every step: a removal that begins meanwhile ends the step under way and refuses
    // the next, so no environment is made again after it.
    auto job = TRY(EngineJob::begin(writes));
    // The sync runs on every set-up, even when venvs/base already has an interpreter and only the
    // analyser is missing.
    TRY(run_setup_step(
        job, "Preparing Tavrine's server",
        uv_command({"sync", "--directory", platform::path_argument(paths->engine_dir / "base")}, paths,
                   folders)));
    if (analyser_ready(app_data)) return {};
    fs::path analyser = app_data / "venvs" / "analyser";
    (void)platform::remove_tree(analyser);
    TRY(run_setup_step(job, "Preparing the audio analyser",
                       uv_command({"venv", platform::path_argument(analyser)}, paths, folders)));
    TRY(run_setup_step(
        job, "Installing the audio analyser",
        uv_command({"pip", "install", "--python", platform::path_argument(analyser_python(app_data)), "numpy",
                    "scipy", "soundfile", "matplotlib", "mcp<2"},
                   paths, folders)));
    return {};
}

}  // namespace tavrine::engine

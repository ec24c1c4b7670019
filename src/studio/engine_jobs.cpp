// The two long jobs the engine's scripts do under `uv run`: the sample index and the plugin
// catalogue. The program starts the script, waits for it without a limit and answers what it left
// in the data folder, or why it failed.
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "core/last_line.h"
#include "engine/engine.h"
#include "live/live.h"
#include "platform/os_error.h"
#include "storage/data_folder.h"
#include "studio/job_flag.h"
#include "studio/studio.h"
#include "studio/studio_files.h"

namespace tavrine::studio {

namespace fs = std::filesystem;

namespace {

// INDEXING, SCANNING: the busy flags of the two engine jobs, owned by this file. Each has its own
// leaf lock, held only while the flag is claimed, read or released, never while its job runs; and
// a lock file in the data folder that other copies of the program see.
JobFlag INDEXING(".indexing.lock");
JobFlag SCANNING(".plugin-scan.lock");

struct JobTexts {
    const char* busy;
    const char* start_failed;  // followed by the system's error text
    const char* failed;        // when the script said nothing on its error output
    const char* not_read_back;
};

constexpr JobTexts index_texts = {
    "Your samples are already being indexed.",
    "Could not index your samples: ",
    "Could not index your samples.",
    "The sample index could not be read back.",
};

constexpr JobTexts scan_texts = {
    "Your plugins are already being read.",
    "Could not read your plugins: ",
    "Live did not answer: is it open, with Tavrine selected as a Control Surface?",
    "The plugin list could not be read back.",
};

struct Script {
    const char* name;  // in the engine folder's tavrine/fastloader
    std::vector<std::string> extra_args;
    std::map<std::string, std::string> extra_env;
    fs::path written;  // the file the script leaves, read back on success
};

json index_summary(const json& index) {
    return json{{"banks", field_or_null(index, "banks")},
                {"file_count", field_or_null(index, "file_count")},
                {"updated", field_or_null(index, "updated")}};
}

// Runs the script as the job's child and waits; the error output is drained as it comes (the
// process layer reads it while waiting), so a script that floods it cannot stall. Standard output
// is not wanted at all.
Result<platform::ChildOutput> run_script(engine::EngineJob& job, const Script& script,
                                         const StudioOptions& options) {
    auto engine_dir = engine::kit_dir(options.engine, options.kit, options.data, options.folders.home);
    if (!engine_dir) return error(platform::os_error_text(ENOENT));
    platform::ChildOptions command = engine::uv_run({.uv = engine::find_uv(options.folders.home),
                                                     .engine_dir = *engine_dir,
                                                     .script = fastloader_dir(*engine_dir) / script.name,
                                                     .args = script.extra_args},
                                                    options.engine.paths(), options.folders);
    for (const auto& [name, value] : script.extra_env) (*command.environment)[name] = value;
    command.stdin_mode = platform::Stdio::Null;
    command.stdout_mode = platform::Stdio::Null;
    command.stderr_mode = platform::Stdio::Pipe;
    // Only the end of the error output can explain a failure.
    command.max_captured_bytes = 64 * 1024;
    // A job left running by a program that was killed would write the data folder beside the
    // job of the next start. run() waits on this thread, as the tie to the program's end needs.
    command.end_with_parent = true;
    return job.run(command);
}

Result<json> run_job(engine::EngineJob& job, const Script& script, const JobTexts& texts,
                     const StudioOptions& options) {
    auto ran = run_script(job, script, options);
    if (!ran.ok() && ran.error_kind() == ErrorKind::RemovalBegun) return std::move(ran).take_error();
    if (!ran.ok()) return error(texts.start_failed + ran.error());
    if (!ran->status.success()) return error(last_line(ran->err).value_or(texts.failed));
    auto written = options.data.read(script.written);
    if (!written) return error(texts.not_read_back);
    return std::move(*written);
}

}  // namespace

// Each job passes the run's write gate before it claims its flag (which makes the data folder and
// the flag's lock file), so once the removal from the computer has begun none puts a file back.
Result<json> index_samples(const StudioOptions& options) {
    auto job = TRY(engine::EngineJob::begin(options.data.writes()));
    return run_alone(INDEXING, options.data, index_texts.busy, [&options, &job]() -> Result<json> {
        Script script{"index_samples.py", {}, {}, sample_index_file(options.data.root())};
        return index_summary(TRY(run_job(job, script, index_texts, options)));
    });
}

Result<json> scan_plugins(const StudioOptions& options) {
    auto job = TRY(engine::EngineJob::begin(options.data.writes()));
    return run_alone(SCANNING, options.data, scan_texts.busy, [&options, &job] {
        fs::path out = catalogue_file(options.data.root());
        // The reader asks Live itself, on the Live bridge's port.
        Script script{"index_plugins.py",
                      {"--out", platform::path_argument(out)},
                      {{"ABLETON_PORT", std::to_string(options.live_port)}},
                      out};
        return run_job(job, script, scan_texts, options);
    });
}

json sample_index_info(const storage::DataFolder& data) {
    auto index = data.read(sample_index_file(data.root()));
    return index ? index_summary(*index) : json(nullptr);
}

}  // namespace tavrine::studio

/*
 * Locates the `uv` executable and builds the child commands that run it. uv_command and uv_run
 * both end in apply_uv_env, which starts from the current environment. For the shipped engine it
 * also points uv's project environment, cache and managed Python at folders of the run; a kit gets
 * only the `uv` location.
 */
#include "engine/uv_env.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/utf8_path.h"
#include "storage/made_folders.h"

namespace tavrine::engine {

namespace fs = std::filesystem;

std::optional<fs::path> program_dir() {
    return platform::executable_dir();
}

// Candidates are tried in order (program folder, /usr/local/bin, ~/.local/bin), and the first that
// exists wins; with none found the bare name "uv" is returned.
fs::path find_uv(const std::optional<fs::path>& dir, const fs::path& home) {
    std::vector<fs::path> candidates;
    // A relative program folder is skipped for the same reason as a relative home below.
    if (dir && dir->is_absolute()) candidates.push_back(*dir / "uv");
    candidates.emplace_back("/usr/local/bin/uv");
    // A home that is not an absolute path would make this candidate relative to the working folder.
    if (home.is_absolute()) candidates.push_back(home / ".local" / "bin" / "uv");
    for (const auto& candidate : candidates)
        if (platform::exists(candidate)) return candidate;
    return "uv";
}

fs::path find_uv(const fs::path& home) {
    return find_uv(program_dir(), home);
}

// Example: app_data "/data/Tavrine/" has an empty filename, so its parent's "Tavrine" is used, and
// cache root "/cache" gives "/cache/Tavrine". With no absolute cache root, or for "/", the answer
// is app_data itself.
fs::path uv_cache_root(const fs::path& app_data, const std::optional<fs::path>& cache_root) {
    fs::path name = app_data.filename();
    if (name.empty()) name = app_data.parent_path().filename();
    if (name.empty()) return app_data;
    // The cache root is absolute by its rule; one handed in otherwise would land under the
    // working folder.
    if (cache_root && cache_root->is_absolute()) return *cache_root / name;
    return app_data;
}

fs::path base_python(const fs::path& app_data) {
    return app_data / "venvs" / "base" / "bin" / "python";
}

fs::path analyser_python(const fs::path& app_data) {
    return app_data / "venvs" / "analyser" / "bin" / "python";
}

void apply_uv_env(platform::ChildOptions& command, const std::optional<EnginePaths>& paths,
                  const EngineFolders& folders) {
    // A caller's own environment is kept when set; otherwise the program's current one is copied
    // in.
    if (!command.environment) command.environment = platform::current_environment();
    auto& env = *command.environment;
    env["UV"] = platform::path_argument(find_uv(folders.home));
    // Dropping VIRTUAL_ENV keeps an environment active for this program from steering uv in the
    // child.
    env.erase("VIRTUAL_ENV");
    if (!paths || !paths->shipped) return;
    fs::path cache_root = uv_cache_root(paths->app_data, folders.cache_root);
    // Made and recorded before uv makes what it lacks: the removal takes away only recorded folders.
    if (cache_root.is_absolute()) (void)storage::create_recorded_folders(cache_root, folders.log);
    env["UV_PROJECT_ENVIRONMENT"] = platform::path_argument(paths->app_data / "venvs" / "base");
    // uv then uses only the Python it installs itself, under UV_PYTHON_INSTALL_DIR, never one on
    // the system.
    env["UV_PYTHON_PREFERENCE"] = "only-managed";
    env["UV_CACHE_DIR"] = platform::path_argument(cache_root / "uv-cache");
    env["UV_PYTHON_INSTALL_DIR"] = platform::path_argument(cache_root / "python");
    // Set only once the analyser exists, so commands built before the set-up finishes go without
    // it.
    if (fs::path analyser = analyser_python(paths->app_data); platform::exists(analyser))
        env["TAVRINE_ANALYSER_PYTHON"] = platform::path_argument(analyser);
}

platform::ChildOptions uv_run(const UvRun& run, const std::optional<EnginePaths>& paths,
                              const EngineFolders& folders) {
    platform::ChildOptions command;
    // Example: uv run --directory <engine>/base --with a --with b python <script> <args...>.
    command.argv = {platform::path_argument(run.uv), "run", "--directory",
                    platform::path_argument(run.engine_dir / "base")};
    for (const auto& package : run.with) {
        command.argv.push_back("--with");
        command.argv.push_back(package);
    }
    command.argv.push_back("python");
    command.argv.push_back(platform::path_argument(run.script));
    for (const auto& arg : run.args) command.argv.push_back(arg);
    apply_uv_env(command, paths, folders);
    return command;
}

platform::ChildOptions uv_command(std::vector<std::string> args, const std::optional<EnginePaths>& paths,
                                  const EngineFolders& folders) {
    platform::ChildOptions command;
    command.argv.push_back(platform::path_argument(find_uv(folders.home)));
    for (auto& arg : args) command.argv.push_back(std::move(arg));
    command.stdin_mode = platform::Stdio::Null;
    command.stdout_mode = platform::Stdio::Null;
    // Only the error output is kept, for run_setup_step's last line.
    command.stderr_mode = platform::Stdio::Pipe;
    apply_uv_env(command, paths, folders);
    return command;
}

}  // namespace tavrine::engine

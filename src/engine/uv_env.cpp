#include "engine/uv_env.h"

#include "core/data_dir.h"
#include "core/env.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/utf8_path.h"

namespace tavrine::engine {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env_path(const char* name) {
    auto value = env_var(name);
    if (!value || value->empty()) return std::nullopt;
    fs::path path = platform::path_from_utf8(*value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

}  // namespace

std::optional<fs::path> program_dir() {
    return platform::executable_dir();
}

fs::path find_uv(const std::optional<fs::path>& dir) {
    std::vector<fs::path> candidates;
    if (dir && dir->is_absolute()) candidates.push_back(*dir / "uv");
    candidates.emplace_back("/opt/homebrew/bin/uv");
    candidates.emplace_back("/usr/local/bin/uv");
    // A home that is not an absolute path would make this candidate relative to the working folder.
    if (fs::path home = platform::path_from_utf8(home_dir()); home.is_absolute())
        candidates.push_back(home / ".local" / "bin" / "uv");
    for (const auto& candidate : candidates)
        if (platform::exists(candidate)) return candidate;
    return "uv";
}

fs::path find_uv() {
    return find_uv(program_dir());
}

fs::path uv_cache_root(const fs::path& app_data_dir) {
    fs::path name = app_data_dir.filename();
    if (name.empty()) name = app_data_dir.parent_path().filename();
    if (name.empty()) return app_data_dir;
    // LOCALAPPDATA first, as on the program's other platform; then this system's cache folder.
    if (auto local = absolute_env_path("LOCALAPPDATA")) return *local / name;
    if (auto cache = absolute_env_path("XDG_CACHE_HOME")) return *cache / name;
    if (fs::path home = platform::path_from_utf8(home_dir()); home.is_absolute())
        return home / ".cache" / name;
    return app_data_dir;
}

fs::path base_python(const fs::path& app_data_dir) {
    return app_data_dir / "venvs" / "base" / "bin" / "python";
}

fs::path analyser_python(const fs::path& app_data_dir) {
    return app_data_dir / "venvs" / "analyser" / "bin" / "python";
}

void apply_uv_env(platform::ChildOptions& command, const std::optional<EnginePaths>& paths) {
    if (!command.environment) command.environment = platform::current_environment();
    auto& env = *command.environment;
    env["UV"] = platform::path_argument(find_uv());
    env.erase("VIRTUAL_ENV");
    if (!paths || !paths->shipped) return;
    fs::path cache_root = uv_cache_root(paths->app_data_dir);
    env["UV_PROJECT_ENVIRONMENT"] = platform::path_argument(paths->app_data_dir / "venvs" / "base");
    env["UV_PYTHON_PREFERENCE"] = "only-managed";
    env["UV_CACHE_DIR"] = platform::path_argument(cache_root / "uv-cache");
    env["UV_PYTHON_INSTALL_DIR"] = platform::path_argument(cache_root / "python");
    if (fs::path analyser = analyser_python(paths->app_data_dir); platform::exists(analyser))
        env["TAVRINE_ANALYSER_PYTHON"] = platform::path_argument(analyser);
}

platform::ChildOptions uv_run(const UvRun& run, const std::optional<EnginePaths>& paths) {
    platform::ChildOptions command;
    command.argv = {platform::path_argument(run.uv), "run", "--directory",
                    platform::path_argument(run.engine_dir / "base")};
    for (const auto& package : run.with) {
        command.argv.push_back("--with");
        command.argv.push_back(package);
    }
    command.argv.push_back("python");
    command.argv.push_back(platform::path_argument(run.script));
    for (const auto& arg : run.args) command.argv.push_back(arg);
    apply_uv_env(command, paths);
    return command;
}

platform::ChildOptions uv_command(std::vector<std::string> args, const std::optional<EnginePaths>& paths) {
    platform::ChildOptions command;
    command.argv.push_back(platform::path_argument(find_uv()));
    for (auto& arg : args) command.argv.push_back(std::move(arg));
    command.stdin_mode = platform::Stdio::Null;
    command.stdout_mode = platform::Stdio::Null;
    command.stderr_mode = platform::Stdio::Pipe;
    apply_uv_env(command, paths);
    return command;
}

}  // namespace tavrine::engine

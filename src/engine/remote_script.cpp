#include "engine/remote_script.h"

#include "core/data_dir.h"
#include "platform/files.h"

namespace tavrine::engine {

namespace fs = std::filesystem;

namespace {

Error write_failed(const std::string& system_text) {
    return error("Could not write Tavrine's script into Live's User Library: " + system_text);
}

// The Remote Script is a few kilobytes; a larger file at its place is not one of ours.
constexpr std::size_t max_script_bytes = 16 * 1024 * 1024;

std::optional<std::string> read_bytes(const fs::path& path) {
    auto bytes = platform::read_file(path, max_script_bytes);
    if (!bytes.ok()) return std::nullopt;
    return std::move(bytes).value();
}

}  // namespace

std::optional<fs::path> user_library_dir() {
    fs::path data = data_dir();
    if (!data.is_absolute() || !data.has_parent_path()) return std::nullopt;
    return data.parent_path();
}

Result<std::optional<std::string>> install_live_script(const fs::path& user_library,
                                                       const std::optional<EnginePaths>& paths) {
    using Answer = std::optional<std::string>;
    if (!paths || !paths->shipped) return Answer{};
    if (user_library.empty() || !platform::exists(user_library)) return Answer{};
    auto script = read_bytes(paths->engine_dir / "live" / "Tavrine" / "__init__.py");
    if (!script) return Answer{};

    fs::path folder = user_library / "Remote Scripts" / "Tavrine";
    fs::path target = folder / "__init__.py";
    auto installed = read_bytes(target);
    if (installed && *installed == *script) return Answer{};

    if (Status created = platform::create_folders(folder); !created.ok())
        return write_failed(created.error());
    if (installed) (void)platform::copy_file(target, folder / "__init__.py.previous");
    if (auto written = platform::replace_file(target, folder / "__init__.py.tmp", *script); !written.ok())
        return write_failed(written.error());
    (void)platform::remove_tree(folder / "__pycache__");
    return Answer{installed ? "updated" : "installed"};
}

}  // namespace tavrine::engine

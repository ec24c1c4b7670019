#include "engine/remote_script.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "core/child_process.h"
#include "core/data_dir.h"
#include "core/os_error.h"

namespace tavrine::engine {

namespace fs = std::filesystem;

namespace {

Error write_failed(const std::string& system_text) {
    return error("Could not write Tavrine's script into Live's User Library: " + system_text);
}

std::optional<std::string> read_bytes(const fs::path& path) {
    std::error_code ignored;
    if (fs::is_directory(path, ignored)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Writes the bytes to `temporary`, flushed to disk, and renames it over `target`.
Status replace_file(const fs::path& temporary, const fs::path& target, std::string_view bytes) {
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) return error(last_os_error_text());
    auto fail = [&](int code) -> Status {
        fd.reset();
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return error(os_error_text(code));
    };
    while (!bytes.empty()) {
        ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (::close(fd.release()) != 0) return fail(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
    return {};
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
    std::error_code ignored;
    if (user_library.empty() || !fs::exists(user_library, ignored)) return Answer{};
    auto script = read_bytes(paths->engine_dir / "live" / "Tavrine" / "__init__.py");
    if (!script) return Answer{};

    fs::path folder = user_library / "Remote Scripts" / "Tavrine";
    fs::path target = folder / "__init__.py";
    auto installed = read_bytes(target);
    if (installed && *installed == *script) return Answer{};

    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure) return write_failed(os_error_text(failure));
    if (installed)
        fs::copy_file(target, folder / "__init__.py.previous", fs::copy_options::overwrite_existing, ignored);
    if (auto written = replace_file(folder / "__init__.py.tmp", target, *script); !written.ok())
        return write_failed(written.error());
    fs::remove_all(folder / "__pycache__", ignored);
    return Answer{installed ? "updated" : "installed"};
}

}  // namespace tavrine::engine

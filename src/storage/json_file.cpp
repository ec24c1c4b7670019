#include "storage/json_file.h"

#include <mutex>

#include "core/file_lock.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace tavrine::storage {

std::optional<json> read_json(const std::filesystem::path& path) {
    auto text = platform::read_file(path, max_json_file_bytes);
    if (!text.ok()) return std::nullopt;
    return parse_json_text(*text);
}

Result<std::string> write_json_atomic(const std::filesystem::path& path, const json& value) {
    std::lock_guard hold(file_lock(path));

    std::error_code failure;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), failure);
        if (failure) return error(platform::os_error_text(failure));
    }
    auto temporary = path;
    temporary.replace_extension("json.tmp");
    TRY(platform::replace_file(path, temporary, pretty_json(value)));
    return path.string();
}

Result<json> update_json_file(const std::filesystem::path& path,
                              const std::function<Result<json>(std::optional<json> current)>& change) {
    std::lock_guard hold(file_lock(path));
    json next = TRY(change(read_json(path)));
    TRY(write_json_atomic(path, next));
    return next;
}

}  // namespace tavrine::storage

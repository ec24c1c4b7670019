/*
 * Reads and writes JSON files on disk. read_json loads a whole file and hands its text to
 * parse_json_text, which refuses a byte-order mark or nesting deeper than max_json_depth before
 * parsing without exceptions. write_json_atomic holds the file's lock, writes the pretty form to a
 * sibling temporary file, syncs it, renames it over the target and syncs the folder.
 * update_json_file holds the same recursive lock across read, change and write, so
 * write_json_atomic takes it again inside.
 */
#include "core/json_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "core/file_lock.h"
#include "core/os_error.h"

namespace tavrine {

namespace {

// Counts nesting outside strings; the parser itself has no depth limit.
bool nesting_within_limit(std::string_view text) {
    // Only rising above the limit fails here; unbalanced brackets pass and the parser refuses
    // them.
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // A backslash skips the next character, so an escaped quote does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') {
            if (++depth > max_json_depth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

Status write_all(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            // An interrupted write is retried; a short write loops on from where it stopped.
            if (errno == EINTR) continue;
            return error(last_os_error_text());
        }
        written += static_cast<size_t>(n);
    }
    return {};
}

// Makes a finished rename durable; a failure here changes nothing the caller can act on.
void sync_folder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent, which means the working folder.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::optional<json> parse_json_text(std::string_view text) {
    // The UTF-8 byte-order mark (EF BB BF) is refused, not skipped.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        return std::nullopt;
    if (!nesting_within_limit(text)) return std::nullopt;
    json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<json> read_json(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // Only a read error fails here; any text read, even none, goes to the parser.
    if (in.bad()) return std::nullopt;
    return parse_json_text(text.str());
}

std::string pretty_json(const json& value) {
    return value.dump(2, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
}

Result<std::string> write_json_atomic(const std::filesystem::path& path, const json& value) {
    std::lock_guard hold(file_lock(path));

    std::error_code failure;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), failure);
        if (failure) return error(os_error_text(failure));
    }

    const std::string bytes = pretty_json(value);
    auto temporary = path;
    // "song.json" becomes "song.json.tmp", and "song" becomes "song.json.tmp" too.
    temporary.replace_extension("json.tmp");

    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return error(last_os_error_text());
    Status written = write_all(fd, bytes);
    // Syncing before the rename keeps the new name from pointing at bytes not yet on disk.
    if (written.ok() && ::fsync(fd) != 0) written = error(last_os_error_text());
    ::close(fd);
    if (!written.ok()) return std::move(written).take_error();

    // On failure the old file is left as it was.
    if (::rename(temporary.c_str(), path.c_str()) != 0) return error(last_os_error_text());
    sync_folder(path.parent_path());
    return path.string();
}

Result<json> update_json_file(const std::filesystem::path& path,
                              const std::function<Result<json>(std::optional<json> current)>& change) {
    std::lock_guard hold(file_lock(path));
    // change gets nothing when the file is missing or does not parse; its error returns before
    // anything is written.
    json next = TRY(change(read_json(path)));
    TRY(write_json_atomic(path, next));
    return next;
}

}  // namespace tavrine

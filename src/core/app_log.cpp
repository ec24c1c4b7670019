/*
 * Builds one log line per call, drops noise, masks tokens, then appends it under a process-wide
 * mutex to a file in owner-only folders, first renaming the file to ".1" once it is over the
 * rotation size. Each failure (no path, folder, rename, open or write) is dropped silently, so the
 * caller never sees it. redact_secrets scans left to right, trying a JWT at each position, then a
 * Bearer credential, and otherwise copies one byte.
 */
#include "core/app_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include "core/env.h"
#include "core/utf8.h"

namespace tavrine {

namespace {

bool is_token_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Length of a JWT (three dot-joined base64url parts, the first starting "eyJ") at `at`, or 0.
size_t jwt_length(std::string_view text, size_t at) {
    // substr clamps at the end, so a tail shorter than three characters just fails the comparison.
    if (text.substr(at, 3) != "eyJ") return 0;
    size_t i = at;
    for (int part = 0; part < 3; ++part) {
        size_t begin = i;
        while (i < text.size() && is_token_char(text[i])) ++i;
        // Each part needs at least one character: "eyJ.." gives 0 because the second part is
        // empty.
        if (i == begin) return 0;
        if (part < 2) {
            // The third part is not followed by a dot check, so "eyJa.b.c.d" matches only
            // "eyJa.b.c", length 8.
            if (i >= text.size() || text[i] != '.') return 0;
            ++i;
        }
    }
    return i - at;
}

// Creates each missing folder of the path owner-only.
void create_private_folders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& component : folder) {
        partial /= component;
        // Walks from the root one component at a time. An existing folder (EEXIST) is passed over
        // with its mode unchanged; any other error stops the walk, leaving the rest uncreated.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

}  // namespace

std::optional<std::filesystem::path> log_file_path() {
    std::filesystem::path base;
    // A variable set to an empty string still wins and then fails the emptiness check below, so
    // later variables are not tried.
    if (auto dir = first_env_var({"LOCALAPPDATA", "USERPROFILE", "XDG_STATE_HOME"}))
        base = *dir;
    else if (auto home = env_var("HOME"))
        base = std::filesystem::path(*home) / ".local" / "state";
    if (base.empty() || base.is_relative()) return std::nullopt;
    return base / "Tavrine Studio" / "logs" / "tavrine.log";
}

std::string redact_secrets(std::string_view text) {
    static constexpr std::string_view bearer = "Bearer ";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // The check on the preceding character stops a match inside a longer token: in "xeyJ..."
        // nothing is masked and the text is copied.
        if (size_t n = jwt_length(text, i); n > 0 && (i == 0 || !is_token_char(text[i - 1]))) {
            out += "[redacted]";
            i += n;
            continue;
        }
        if (text.substr(i, bearer.size()) == bearer) {
            size_t j = i + bearer.size();
            // The credential ends at a space, quote, apostrophe, newline, carriage return, tab or
            // comma; "Bearer " followed directly by one of these is copied as it is.
            while (j < text.size() && text[j] != ' ' && text[j] != '"' && text[j] != '\'' &&
                   text[j] != '\n' && text[j] != '\r' && text[j] != '\t' && text[j] != ',')
                ++j;
            if (j > i + bearer.size()) {
                out += "Bearer [redacted]";
                i = j;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

void write_app_log(std::string_view tag, std::string_view message) {
    std::string_view trimmed = trim_trailing_white_space(message);
    if (trimmed.empty()) return;
    if (trimmed.find(" - INFO - ") != std::string_view::npos ||
        trimmed.find("Processing request of type") != std::string_view::npos)
        return;
    auto path = log_file_path();
    if (!path) return;

    std::string entry;
    {
        auto now = std::chrono::system_clock::now().time_since_epoch();
        // A clock before 1970 is written as 0.
        long long seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
        entry = std::to_string(seconds < 0 ? 0 : seconds) + " [" + std::string(tag) + "] " +
                redact_secrets(trimmed) + "\n";
    }

    // APP_LOG_LOCK: owned by the log, held from the folder creation to the closing of the file.
    static auto* APP_LOG_LOCK = new std::mutex;
    // The mutex is never deleted, so it is not destroyed at process exit and late writers can
    // still lock it.
    std::lock_guard hold(*APP_LOG_LOCK);

    create_private_folders(path->parent_path());
    std::error_code ignored;
    // On error file_size returns the largest uintmax_t, which is over the limit, so the !ignored
    // test skips rotation then. Otherwise a file over 2,097,152 bytes is renamed to tavrine.log.1,
    // replacing any earlier one, and the open below creates a fresh file.
    if (std::filesystem::is_regular_file(*path, ignored) &&
        std::filesystem::file_size(*path, ignored) > app_log_rotate_above && !ignored) {
        auto previous = *path;
        previous += ".1";
        std::filesystem::rename(*path, previous, ignored);
    }
    // O_APPEND puts each write at the current end; mode 0600 applies only when the file is
    // created.
    int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    size_t written = 0;
    while (written < entry.size()) {
        ssize_t n = ::write(fd, entry.data() + written, entry.size() - written);
        // A write interrupted by a signal is retried, and a short write continues where it
        // stopped; any other error, or a write of zero bytes, drops the rest of the entry.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    ::close(fd);
}

}  // namespace tavrine

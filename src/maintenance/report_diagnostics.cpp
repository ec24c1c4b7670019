// The diagnostics a problem report carries.

#include "maintenance/report_diagnostics.h"

#include "core/utf8.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "storage/json_file.h"

namespace tavrine::maintenance {
namespace {

namespace fs = std::filesystem;

// An absent or unreadable file gives null; a file that reads but is no array counts 0, so a report
// tells a missing catalogue from a malformed one.
json count_of_array(const std::optional<json>& file) {
    if (!file) return nullptr;
    return file->is_array() ? json(file->size()) : json(0);
}

// Unlike the other counts, a profile without an array "sample_banks" gives null rather than 0.
json sample_bank_count(const std::optional<json>& profile) {
    if (!profile || !profile->is_object()) return nullptr;
    auto banks = profile->find("sample_banks");
    if (banks == profile->end() || !banks->is_array()) return nullptr;
    return banks->size();
}

// "file_count" passes on as stored only when it is a non-negative integer; a negative or
// fractional number, a non-number, or an index that is no object counts 0.
json indexed_sample_count(const std::optional<json>& index) {
    if (!index) return nullptr;
    if (!index->is_object()) return 0;
    auto count = index->find("file_count");
    if (count == index->end()) return 0;
    if (count->is_number_unsigned()) return *count;
    if (count->is_number_integer() && count->get<std::int64_t>() >= 0) return *count;
    return 0;
}

// {"lines", "live"} of Live's newest log, or null.
json live_log_section(const fs::path& home, const std::vector<std::string>& known_secrets) {
    const std::optional<fs::path> log = find_live_log(home);
    if (!log) return nullptr;
    // The filter sees up to live_log_lines_read lines, and only the last live_log_lines_kept of
    // those it keeps are sent. Kept lines are redacted after joining, so one redaction covers them
    // all.
    const std::string text = tail_lines(*log, live_log_lines_read);
    std::vector<std::string_view> kept;
    for (std::string_view line : split_lines(text))
        if (keep_live_log_line(line)) kept.push_back(line);
    // "live" is the name of the preferences entry holding Log.txt, converted with lossy_utf8; an
    // empty name gives null.
    const fs::path entry = log->parent_path().filename();
    return {{"lines", redact_log_text(join_last_lines(kept, live_log_lines_kept), home, known_secrets)},
            {"live", entry.empty() ? json(nullptr) : json(lossy_utf8(entry.native()))}};
}

std::string app_log_tail(const storage::AppLog& log, const fs::path& home,
                         const std::vector<std::string>& known_secrets) {
    const std::optional<fs::path>& file = log.file();
    // A run without a log file reports an empty text, not null.
    return file ? redact_log_text(tail_lines(*file, app_log_lines), home, known_secrets) : std::string();
}

}  // namespace

std::string build_platform() {
#if defined(__linux__)
    constexpr const char* os = "linux";
#elif defined(__APPLE__)
    constexpr const char* os = "macos";
#elif defined(_WIN32)
    constexpr const char* os = "windows";
#else
    constexpr const char* os = "unknown";
#endif
#if defined(__x86_64__) || defined(_M_X64)
    constexpr const char* arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    constexpr const char* arch = "aarch64";
#else
    constexpr const char* arch = "unknown";
#endif
    // An aarch64 macOS build, for instance, yields "macos (aarch64)".
    return std::string(os) + " (" + arch + ")";
}

json studio_counts(const storage::DataFolder& data) {
    // The profile is read once and feeds both "has_profile" and "sample_banks".
    const std::optional<json> profile = data.read(data.root() / "profile.json");
    return {{"has_profile", profile.has_value()},
            {"plugins_in_catalogue", count_of_array(data.read(data.root() / "plugins.json"))},
            {"sample_banks", sample_bank_count(profile)},
            {"samples_indexed", indexed_sample_count(data.read(data.root() / "sample_index.json"))}};
}

// The engine's ENGINE_VERSION, a JSON value: it lies in the application data folder, which is not
// the data folder's to read.
std::optional<json> engine_version(const fs::path& engine_dir) {
    return storage::read_json_elsewhere(engine_dir / "ENGINE_VERSION");
}

json build_report(const std::string& version, const fs::path& home, const storage::AppLog& log,
                  const storage::DataFolder& data, const std::optional<fs::path>& engine_dir,
                  const json& live, const json& engine_status,
                  const std::vector<std::string>& known_secrets) {
    std::optional<json> engine;
    // Without an engine folder, or when ENGINE_VERSION is absent or not JSON, "engine" is null.
    if (engine_dir) engine = engine_version(*engine_dir);
    // This path is fixed under the home; when it cannot be read, tail_lines gives an empty text,
    // so "quick_add_log" is then empty rather than null.
    const fs::path quick_add_log = home / "Library" / "Logs" / "TavrineQuickAdd.log";
    return {{"app", version},
            {"app_log", app_log_tail(log, home, known_secrets)},
            {"engine", engine ? std::move(*engine) : json(nullptr)},
            {"engine_status", engine_status},
            {"live", live},
            {"live_log", live_log_section(home, known_secrets)},
            {"os", build_platform()},
            {"quick_add_log",
             redact_log_text(tail_lines(quick_add_log, quick_add_log_lines), home, known_secrets)},
            {"studio", studio_counts(data)}};
}

}  // namespace tavrine::maintenance

// Live's own log: which one to read and which of its lines a report keeps.

#include <array>

#include "core/utf8.h"
#include "maintenance/report_diagnostics.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "platform/utf8_path.h"

namespace tavrine::maintenance {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 5> wanted = {"Tavrine", "Started: Live", "Traceback", "Error",
                                                    "Exception"};
// The Remote Script's chatter about each request and connection.
constexpr std::array<std::string_view, 4> chatter = {"Received command", "Client handler",
                                                     "Connection accepted", "Client disconnected"};

bool contains_any(std::string_view line, const auto& words) {
    for (std::string_view word : words)
        if (line.find(word) != std::string_view::npos) return true;
    return false;
}

fs::path live_preferences_folder(const fs::path& home) {
    return home / "Library" / "Preferences" / "Ableton";
}

}  // namespace

bool keep_live_log_line(std::string_view line) {
    return contains_any(line, wanted) && !contains_any(line, chatter);
}

std::optional<fs::path> find_live_log(const fs::path& home) {
    const fs::path folder = live_preferences_folder(home);
    auto listing = platform::list_folder(folder);
    if (!listing.ok()) return std::nullopt;

    std::optional<fs::path> newest;
    std::optional<fs::file_time_type> newest_time;
    for (const auto& entry : listing->entries) {
        fs::path candidate = platform::entry_path(folder, entry) / "Log.txt";
        if (!platform::exists(candidate)) continue;
        // A time that cannot be read is older than any time; on equal times the later entry wins.
        std::optional<fs::file_time_type> time = platform::modified_time(candidate);
        if (!newest || !newest_time || (time && *time >= *newest_time)) {
            newest = std::move(candidate);
            newest_time = time;
        }
    }
    return newest;
}

}  // namespace tavrine::maintenance

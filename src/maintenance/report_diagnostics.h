#pragma once
// The diagnostics a problem report carries and the helpers that gather them. For the report's
// own body and its tests; other folders go through maintenance.h.
//
// Nothing here fails: what cannot be read is reported as null or as an empty text. Every log text
// leaves with secrets redacted (every form core/secret_redaction.h knows, and the secrets the
// caller knows) and the home folder replaced by "~".

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "storage/app_log.h"
#include "storage/data_folder.h"

namespace tavrine::maintenance {

// Lines kept of each log.
inline constexpr std::size_t app_log_lines = 300;
inline constexpr std::size_t quick_add_log_lines = 80;
inline constexpr std::size_t live_log_lines_read = 6000;
inline constexpr std::size_t live_log_lines_kept = 150;
// The most of one log's end that is read, whatever its size; lines reaching further back drop out.
inline constexpr std::size_t max_tail_bytes = 16 * 1024 * 1024;

// {"app", "app_log", "engine", "engine_status", "live", "live_log", "os", "quick_add_log",
// "studio"}: the version and the two status values as given, ENGINE_VERSION of the engine folder
// as JSON (null when absent or not one JSON document), the four studio counts of the run's data
// folder `data`, and the ends of the run's application log `log`, the Quick Add log and Live's
// newest log (both under the run's `home`), each redacted with `known_secrets` and the run's home too.
json build_report(const std::string& version, const std::filesystem::path& home, const storage::AppLog& log,
                  const storage::DataFolder& data, const std::optional<std::filesystem::path>& engine_dir,
                  const json& live, const json& engine_status,
                  const std::vector<std::string>& known_secrets = {});

// {"has_profile", "plugins_in_catalogue", "sample_banks", "samples_indexed"} of the data folder.
json studio_counts(const storage::DataFolder& data);

// The file's last n lines joined by "\n" (no final line end), decoded as UTF-8 with every invalid
// sequence replaced by U+FFFD; a "\r" before a line's "\n" is dropped. Empty when the file cannot
// be read. Read from the end, at most max_tail_bytes of it.
std::string tail_lines(const std::filesystem::path& path, std::size_t n);

// The lines of a text: each ends at "\n" (a "\r" right before it is dropped too), and a final
// "\n" starts no empty line. The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// The last n lines joined by "\n", without a final line end.
std::string join_last_lines(const std::vector<std::string_view>& lines, std::size_t n);

// The text with every exact, case-sensitive occurrence of the run's home folder `home` replaced by
// "~"; the text unchanged when the home folder's text is shorter than 2 bytes.
std::string redact_home(std::string_view text, const std::filesystem::path& home);

// A log text as it may leave the computer: secrets redacted (the known ones among them), then
// the run's home folder.
std::string redact_log_text(std::string_view text, const std::filesystem::path& home,
                            const std::vector<std::string>& known_secrets = {});

// The Log.txt in the newest entry of Live's preferences folder (the run's home/Library/
// Preferences/Ableton); on equal times the entry listed last. Nothing when there is none.
std::optional<std::filesystem::path> find_live_log(const std::filesystem::path& home);

// Whether a line of Live's log goes into the report: it names Tavrine, Live's start, a traceback,
// an error or an exception, and is not one of the Remote Script's connection chatter lines.
bool keep_live_log_line(std::string_view line);

// "<os> (<architecture>)" of the platform the program was built for, "linux (x86_64)" here.
std::string build_platform();

}  // namespace tavrine::maintenance

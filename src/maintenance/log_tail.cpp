// The ends of log files, as a report sends them.

#include <vector>

#include "core/secret_redaction.h"
#include "core/utf8.h"
#include "maintenance/report_diagnostics.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace tavrine::maintenance {
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string join_last_lines(const std::vector<std::string_view>& lines, std::size_t n) {
    const std::size_t first = lines.size() > n ? lines.size() - n : 0;
    std::string joined;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

std::string tail_lines(const std::filesystem::path& path, std::size_t n) {
    auto bytes = platform::read_last_lines(path, n, max_tail_bytes);
    if (!bytes.ok()) return {};
    // Decoding after the cut gives what decoding the whole file would: a line end is never part
    // of an invalid sequence.
    const std::string text = lossy_utf8(bytes.value());
    return join_last_lines(split_lines(text), n);
}

std::string redact_home(std::string_view text, const std::filesystem::path& home_folder) {
    const std::string home = platform::utf8_from_path(home_folder);
    if (home.size() < 2) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0;;) {
        const std::size_t found = text.find(home, at);
        if (found == std::string_view::npos) {
            out += text.substr(at);
            return out;
        }
        out += text.substr(at, found - at);
        out += '~';
        at = found + home.size();
    }
}

std::string redact_log_text(std::string_view text, const std::filesystem::path& home,
                            const std::vector<std::string>& known_secrets) {
    return redact_home(redact_secrets(text, known_secrets), home);
}

}  // namespace tavrine::maintenance

#include "core/last_line.h"

#include "core/utf8.h"

namespace tavrine {

std::optional<std::string> last_line(std::string_view output, LastLine rule) {
    if (output.empty()) return std::nullopt;
    const std::string text = lossy_utf8(output);
    std::string_view rest(text);
    // A final line end closes the last line; it does not start an empty one.
    if (rest.ends_with('\n')) {
        rest.remove_suffix(1);
        if (rest.ends_with('\r')) rest.remove_suffix(1);
    }
    while (true) {
        const auto start = rest.rfind('\n');
        const std::string_view line = start == std::string_view::npos ? rest : rest.substr(start + 1);
        if (rule == LastLine::AsWritten) return std::string(line);
        // Trimming takes the "\r" of an earlier line's end with the other white space.
        if (std::string trimmed = trim_white_space(line); !trimmed.empty()) return trimmed;
        if (start == std::string_view::npos) return std::nullopt;
        rest = rest.substr(0, start);
    }
}

}  // namespace tavrine

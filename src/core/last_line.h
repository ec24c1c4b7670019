#pragma once
// The last line a child process said on its error output: what explains its failure to the
// producer.
//
// Lines end at "\n" ("\r\n" is one line end too); a final line end starts no
// further line. The output is read as UTF-8, every ill-formed sequence replaced by U+FFFD.

#include <optional>
#include <string>
#include <string_view>

namespace tavrine {

enum class LastLine {
    // The last line that holds more than white space, without white space at either end: what
    // a failed outside program is reported by unless its caller says otherwise.
    NotBlank,
    // The very last line as written, even an empty or blank one (the engine set-up's steps).
    AsWritten,
};

// The last line of `output` by `rule`; nothing when the output is empty, or holds no line that
// is not blank under NotBlank.
std::optional<std::string> last_line(std::string_view output, LastLine rule = LastLine::NotBlank);

}  // namespace tavrine

#pragma once
// Assembles Live's answer from the bytes of one connection, as they arrive.
//
// The Remote Script frames nothing: the answer ends where the bytes received so far form one
// complete JSON value (white space around it allowed). Parsing the whole buffer after every chunk
// would cost quadratic time on a large or trickled answer, so a cheap scanner follows strings,
// escapes and bracket depth and the full parse runs only when the value may be complete. Once a
// top-level object, array or string has closed and the text still does not parse, no later byte
// can make it parse (two values back to back, garbage), and the reader says so at once. A bare
// number is complete only once a byte that cannot continue it arrives, or the peer closes: a
// prefix of it ("1" of "12") would parse too.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavrine::live {

class LiveAnswerReader {
public:
    enum class Progress { NeedMore, Complete, Hopeless, TooLarge };

    explicit LiveAnswerReader(size_t max_bytes) : max_bytes_(max_bytes) {}

    // Adds one chunk. Complete: answer() holds the value. Hopeless and TooLarge are final.
    Progress feed(std::string_view chunk);

    // The peer closed: the whole buffer parsed once, as it stands.
    std::optional<nlohmann::json> finish() const;

    const std::optional<nlohmann::json>& answer() const { return answer_; }

private:
    enum class Top { None, Container, String, Number, Literal, Invalid };

    // Scans the new bytes; true when the buffer may now hold one complete value.
    bool scan(size_t from);

    const size_t max_bytes_;
    std::string buffer_;
    std::optional<nlohmann::json> answer_;
    Top top_ = Top::None;
    bool closed_ = false;  // the top-level container or string has ended
    bool in_string_ = false;
    bool escaped_ = false;
    size_t depth_ = 0;
};

}  // namespace tavrine::live

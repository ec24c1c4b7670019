#include "live/answer_reader.h"

#include "core/json_text.h"

namespace tavrine::live {

namespace {

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Characters a number or a literal (true, false, null) can be made of.
bool is_scalar_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '+' || c == '.';
}

constexpr size_t small_scalar_bytes = 4096;

}  // namespace

bool LiveAnswerReader::scan(size_t from) {
    for (size_t i = from; i < buffer_.size() && !closed_ && top_ != Top::Invalid; ++i) {
        const char c = buffer_[i];
        switch (top_) {
            case Top::None:
                if (is_json_space(c)) break;
                if (c == '{' || c == '[') {
                    top_ = Top::Container;
                    depth_ = 1;
                } else if (c == '"') {
                    top_ = Top::String;
                    in_string_ = true;
                } else if (c == '-' || (c >= '0' && c <= '9')) {
                    top_ = Top::Number;
                } else if (c == 't' || c == 'f' || c == 'n') {
                    top_ = Top::Literal;
                } else {
                    top_ = Top::Invalid;
                }
                break;
            case Top::Number:
            case Top::Literal:
                if (!is_scalar_char(c)) closed_ = true;
                break;
            case Top::Container:
            case Top::String:
                if (in_string_) {
                    if (escaped_) {
                        escaped_ = false;
                    } else if (c == '\\') {
                        escaped_ = true;
                    } else if (c == '"') {
                        in_string_ = false;
                        if (top_ == Top::String) closed_ = true;
                    }
                } else if (c == '"') {
                    in_string_ = true;
                } else if (c == '{' || c == '[') {
                    ++depth_;
                } else if ((c == '}' || c == ']') && --depth_ == 0) {
                    closed_ = true;
                }
                break;
            case Top::Invalid:
                break;
        }
    }
    if (closed_) return true;
    // A literal has no closing mark but nothing valid can follow it once it parses. Honest ones
    // are short, so trying them as they grow costs little; a longer one is tried once its token
    // has ended or the peer has closed. A number is never tried before that: "1" may be the
    // first read of "12".
    return top_ == Top::Literal && buffer_.size() <= small_scalar_bytes;
}

LiveAnswerReader::Progress LiveAnswerReader::feed(std::string_view chunk) {
    if (answer_) return Progress::Complete;
    if (top_ == Top::Invalid) return Progress::Hopeless;
    if (buffer_.size() + chunk.size() > max_bytes_) return Progress::TooLarge;

    const size_t from = buffer_.size();
    buffer_.append(chunk);
    if (!scan(from)) return top_ == Top::Invalid ? Progress::Hopeless : Progress::NeedMore;

    answer_ = parse_json_text(buffer_);
    if (answer_) return Progress::Complete;
    // A closed container or string that does not parse stays broken whatever follows.
    if (closed_) {
        top_ = Top::Invalid;
        return Progress::Hopeless;
    }
    return Progress::NeedMore;
}

std::optional<nlohmann::json> LiveAnswerReader::finish() const {
    if (answer_) return answer_;
    if (top_ == Top::Invalid) return std::nullopt;
    return parse_json_text(buffer_);
}

}  // namespace tavrine::live

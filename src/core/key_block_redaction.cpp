#include "core/key_block_redaction.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace tavrine {

namespace {

constexpr std::string_view mark = "[redacted]";
// A run standing after other text on its line is a key's only when it is at least this long:
// a key's lines are 64 (PEM) or 70 (OpenSSH) characters, a log entry's last word seldom 32.
constexpr std::size_t least_prefixed_run = 32;

struct Span {
    std::size_t begin;
    std::size_t end;
};

bool is_base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_base64(std::string_view word) {
    if (word.empty()) return false;
    for (char c : word)
        if (!is_base64_char(c)) return false;
    return true;
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The lines of the text, without their ends: a line feed (a carriage return before it left
// out) or the escaped "\n" of a JSON text (an escaped "\r" before it left out).
std::vector<Span> lines_of(std::string_view text) {
    std::vector<Span> lines;
    std::size_t begin = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        std::size_t end = at;
        std::size_t next = 0;
        if (at == text.size()) {
            next = at;
        } else if (text[at] == '\n') {
            if (end > begin && text[end - 1] == '\r') --end;
            next = at + 1;
        } else if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == 'n') {
            if (end >= begin + 2 && text.substr(end - 2, 2) == "\\r") end -= 2;
            next = at + 2;
        } else {
            continue;
        }
        lines.push_back({begin, end});
        begin = next;
        if (next > at) at = next - 1;
    }
    return lines;
}

// The span of "-----<word> <label>-----" in the line whose label holds "PRIVATE KEY", or nothing.
std::optional<Span> find_marker(std::string_view text, Span line, std::string_view word) {
    const std::string opening = "-----" + std::string(word) + " ";
    for (std::size_t at = text.substr(0, line.end).find(opening, line.begin); at != std::string_view::npos;
         at = text.substr(0, line.end).find(opening, at + 1)) {
        std::size_t i = at + opening.size();
        std::string label;
        while (i < line.end && text[i] != '-' && label.size() < 64) label += upper(text[i++]);
        if (text.substr(i, 5) == "-----" && i + 5 <= line.end &&
            label.find("PRIVATE KEY") != std::string::npos)
            return Span{at, i + 5};
    }
    return std::nullopt;
}

// The blank-separated words of [begin, end) of the text.
std::vector<Span> words_of(std::string_view text, std::size_t begin, std::size_t end) {
    std::vector<Span> words;
    std::size_t at = begin;
    while (at < end) {
        while (at < end && is_blank(text[at])) ++at;
        const std::size_t start = at;
        while (at < end && !is_blank(text[at])) ++at;
        if (at > start) words.push_back({start, at});
    }
    return words;
}

// The shape of a key's lines as they are met: all as long as the first met, but the last, which
// may be shorter. Walking back from an END marker the shorter line is met first.
class Shape {
public:
    explicit Shape(bool backward) : backward_(backward) {}

    bool admits(std::size_t length) {
        ++met_;
        if (backward_) {
            if (met_ == 1) {
                last_ = length;
                return true;
            }
            if (met_ == 2) {
                if (length < last_) return false;
                width_ = length;
                return true;
            }
            return length == width_;
        }
        if (closed_) return false;
        if (met_ == 1) {
            width_ = length;
            return true;
        }
        if (length > width_) return false;
        closed_ = length < width_;
        return true;
    }
    // After a mark (a block redacted before) only marks belong to the block: that keeps a second
    // redaction from reaching further than the first.
    bool marked = false;

private:
    bool backward_;
    std::size_t met_ = 0;
    std::size_t width_ = 0;
    std::size_t last_ = 0;
    bool closed_ = false;
};

class KeyBlocks {
public:
    explicit KeyBlocks(std::string_view text) : text_(text), lines_(lines_of(text)) {}

    std::string run() {
        std::size_t handled = 0;  // lines before it belong to a block already met
        for (std::size_t i = 0; i < lines_.size();) {
            if (const std::optional<Span> begin = find_marker(text_, lines_[i], "BEGIN")) {
                i = after_begin(i, *begin);
                handled = i;
            } else if (const std::optional<Span> end = find_marker(text_, lines_[i], "END")) {
                redact_run_before(end->begin, lines_[i].begin);
                Shape shape(true);
                for (std::size_t k = i; k > handled; --k)
                    if (!take_line(lines_[k - 1], shape, k == i)) break;
                handled = ++i;
            } else {
                ++i;
            }
        }
        return assemble();
    }

private:
    // The block from a BEGIN marker on line i; answers the first line after it.
    std::size_t after_begin(std::size_t i, Span begin) {
        const Span line = lines_[i];
        const std::optional<Span> end_here = find_marker(text_, {begin.end, line.end}, "END");
        const std::size_t limit = end_here ? end_here->begin : line.end;
        // A key written on the marker's own line, its lines joined by blanks.
        const std::vector<Span> words = words_of(text_, begin.end, limit);
        for (const Span& word : words) {
            const std::string_view w = text_.substr(word.begin, word.end - word.begin);
            if (!is_base64(w) && w != mark) return i + 1;
            if (w != mark) redacted_.push_back(word);
        }
        if (end_here) return i + 1;

        Shape shape(false);
        bool headers = true;  // an encrypted PEM key's "Proc-Type:" and "DEK-Info:" and the blank after
        std::size_t j = i + 1;
        for (; j < lines_.size(); ++j) {
            if (const std::optional<Span> end = find_marker(text_, lines_[j], "END")) {
                redact_run_before(end->begin, lines_[j].begin);
                return j + 1;
            }
            if (headers && is_header_line(lines_[j])) continue;
            headers = false;
            const bool end_follows = j + 1 < lines_.size() && find_marker(text_, lines_[j + 1], "END");
            if (!take_line(lines_[j], shape, end_follows)) break;
        }
        return j;
    }

    // An armour header of the block's start ("Proc-Type: 4,ENCRYPTED", "DEK-Info: …", a PGP key's
    // "Version: …" or "Comment: …") or the blank line after them. Only these names: a log entry's
    // prefix ("Tavrine: ") is no header.
    bool is_header_line(Span line) const {
        const std::string_view text = text_.substr(line.begin, line.end - line.begin);
        if (text.empty()) return true;
        for (std::string_view name :
             {"Proc-Type: ", "DEK-Info: ", "Version: ", "Comment: ", "Hash: ", "Charset: "})
            if (text.starts_with(name)) return true;
        return false;
    }

    // Whether the line is one of the key's, as the shape so far allows; if so its run goes.
    bool take_line(Span line, Shape& shape, bool next_to_end) {
        std::size_t end = line.end;
        while (end > line.begin && is_blank(text_[end - 1])) --end;
        std::size_t start = end;
        while (start > line.begin && !is_blank(text_[start - 1])) --start;
        if (start == end) return false;
        const std::string_view word = text_.substr(start, end - start);
        const bool prefixed = start > line.begin;
        if (word == mark) {
            shape.marked = true;
            return true;
        }
        if (shape.marked || !is_base64(word)) return false;
        if (prefixed && word.size() < least_prefixed_run && !next_to_end) return false;
        if (!shape.admits(word.size())) return false;
        redacted_.push_back({start, end});
        return true;
    }

    // The base64 words standing right before an END marker on its line.
    void redact_run_before(std::size_t marker, std::size_t line_begin) {
        const std::vector<Span> words = words_of(text_, line_begin, marker);
        for (std::size_t k = words.size(); k > 0; --k) {
            const Span word = words[k - 1];
            const std::string_view w = text_.substr(word.begin, word.end - word.begin);
            if (w == mark) continue;
            if (!is_base64(w)) break;
            redacted_.push_back(word);
        }
    }

    std::string assemble() {
        std::sort(redacted_.begin(), redacted_.end(),
                  [](const Span& a, const Span& b) { return a.begin < b.begin; });
        std::string out;
        out.reserve(text_.size());
        std::size_t at = 0;
        for (const Span& span : redacted_) {
            if (span.begin < at) continue;
            out.append(text_.substr(at, span.begin - at));
            out += mark;
            at = span.end;
        }
        out.append(text_.substr(at));
        return out;
    }

    std::string_view text_;
    std::vector<Span> lines_;
    std::vector<Span> redacted_;
};

}  // namespace

std::string redact_key_blocks(std::string_view text) {
    // Most text holds no marker at all: the common case costs one search.
    if (text.find("-----") == std::string_view::npos) return std::string(text);
    return KeyBlocks(text).run();
}

}  // namespace tavrine

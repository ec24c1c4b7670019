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
// A key's body without its markers: this many lines in a row, each at least this wide. A PEM or
// PuTTY key's lines are 64 characters, OpenSSH's 70; three such lines of one width mixing letter
// cases are no log's ordinary words.
constexpr std::size_t least_unmarked_lines = 3;
constexpr std::size_t least_unmarked_width = 40;
// A short piece beside such a run counts from this length (or with base64 padding).
constexpr std::size_t least_piece = 16;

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

// The length of a base64 word as decoded from a JSON text, where "/" may be written "\/", or
// nothing when the word is not base64.
std::optional<std::size_t> base64_length(std::string_view word) {
    if (word.empty()) return std::nullopt;
    std::size_t length = 0;
    for (std::size_t at = 0; at < word.size(); ++at, ++length) {
        if (word[at] == '\\' && at + 1 < word.size() && word[at + 1] == '/') {
            ++at;
            continue;
        }
        if (!is_base64_char(word[at])) return std::nullopt;
    }
    return length;
}

bool is_base64(std::string_view word) {
    return base64_length(word).has_value();
}

// Upper and lower case letters both: a key's base64 always mixes them, a hex digest or a word
// in capitals does not.
bool mixes_case(std::string_view word) {
    bool upper_seen = false;
    bool lower_seen = false;
    for (char c : word) {
        upper_seen = upper_seen || (c >= 'A' && c <= 'Z');
        lower_seen = lower_seen || (c >= 'a' && c <= 'z');
    }
    return upper_seen && lower_seen;
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The lines of the text, without their ends: a line feed (a carriage return before it left
// out), a carriage return alone (old Mac line ends), or the escaped "\n" or lone "\r" of a JSON
// text (an escaped "\r" before an escaped "\n" left out).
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
        } else if (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n')) {
            next = at + 1;
        } else if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == 'n') {
            if (end >= begin + 2 && text.substr(end - 2, 2) == "\\r") end -= 2;
            next = at + 2;
        } else if (text.substr(at, 2) == "\\r" && text.substr(at + 2, 2) != "\\n") {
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

enum class Label { Private, Other };

// The span of "-----<word> <label>-----" in the line whose label holds "PRIVATE KEY" (or, for
// Label::Other, does not: a certificate, a public key), or nothing.
std::optional<Span> find_marker(std::string_view text, Span line, std::string_view word,
                                Label kind = Label::Private) {
    const std::string opening = "-----" + std::string(word) + " ";
    for (std::size_t at = text.substr(0, line.end).find(opening, line.begin); at != std::string_view::npos;
         at = text.substr(0, line.end).find(opening, at + 1)) {
        std::size_t i = at + opening.size();
        std::string label;
        while (i < line.end && text[i] != '-' && label.size() < 64) label += upper(text[i++]);
        if (text.substr(i, 5) == "-----" && i + 5 <= line.end &&
            (label.find("PRIVATE KEY") != std::string::npos) == (kind == Label::Private))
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

// The last blank-separated word of a line, and whether other text stands before it.
struct LastWord {
    Span span;
    bool prefixed;
};

std::optional<LastWord> last_word(std::string_view text, Span line) {
    std::size_t end = line.end;
    while (end > line.begin && is_blank(text[end - 1])) --end;
    std::size_t start = end;
    while (start > line.begin && !is_blank(text[start - 1]) && text[start - 1] != '"') --start;
    if (start == end) return std::nullopt;
    return LastWord{{start, end}, start > line.begin};
}

// The whole number after `name` on the line ("Private-Lines: 5"), or nothing.
std::optional<std::size_t> count_after(std::string_view text, Span line, std::string_view name) {
    const std::size_t at = text.substr(0, line.end).find(name, line.begin);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t i = at + name.size();
    std::size_t count = 0;
    const std::size_t digits = i;
    while (i < line.end && text[i] >= '0' && text[i] <= '9' && count < 100000)
        count = count * 10 + static_cast<std::size_t>(text[i++] - '0');
    if (i == digits) return std::nullopt;
    return count;
}

class KeyBlocks {
public:
    explicit KeyBlocks(std::string_view text)
        : text_(text), lines_(lines_of(text)), claimed_(lines_.size(), false) {}

    std::string run() {
        std::size_t handled = 0;  // lines before it belong to a block already met
        for (std::size_t i = 0; i < lines_.size();) {
            if (const std::optional<Span> begin = find_marker(text_, lines_[i], "BEGIN")) {
                const std::size_t after = after_begin(i, *begin);
                claim(i, after);
                i = handled = after;
            } else if (const std::optional<Span> end = find_marker(text_, lines_[i], "END")) {
                redact_run_before(end->begin, lines_[i].begin);
                Shape shape(true);
                std::size_t k = i;
                for (; k > handled; --k)
                    if (!take_line(lines_[k - 1], shape, k == i)) break;
                claim(k, i + 1);
                handled = ++i;
            } else {
                ++i;
            }
        }
        putty_private_lines();
        hold_public_blocks();
        unmarked_runs();
        return assemble();
    }

private:
    void claim(std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to && k < claimed_.size(); ++k) claimed_[k] = true;
    }
    std::string_view word_text(Span word) const { return text_.substr(word.begin, word.end - word.begin); }

    // A PuTTY key file: the "Private-Lines: N" lines after their count and the "Private-MAC"
    // go; its public lines are the public key's.
    void putty_private_lines() {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (const std::optional<std::size_t> count = count_after(text_, lines_[i], "Private-Lines: ")) {
                claimed_[i] = true;
                for (std::size_t k = i + 1; k <= i + *count && k < lines_.size(); ++k) {
                    const std::optional<LastWord> word = last_word(text_, lines_[k]);
                    if (!word || (!is_base64(word_text(word->span)) && word_text(word->span) != mark)) break;
                    if (word_text(word->span) != mark) redacted_.push_back(word->span);
                    claimed_[k] = true;
                }
            } else if (const std::optional<std::size_t> public_count =
                           count_after(text_, lines_[i], "Public-Lines: ")) {
                for (std::size_t k = i; k <= i + *public_count && k < lines_.size(); ++k) claimed_[k] = true;
            }
            const std::string_view mac_name = "Private-MAC: ";
            const std::size_t mac = text_.substr(0, lines_[i].end).find(mac_name, lines_[i].begin);
            if (mac != std::string_view::npos) {
                std::size_t end = mac + mac_name.size();
                const std::size_t start = end;
                while (end < lines_[i].end && !is_blank(text_[end]) && text_[end] != '"' &&
                       text_[end] != '\\')
                    ++end;
                if (end > start && text_.substr(start, end - start) != mark)
                    redacted_.push_back({start, end});
            }
        }
    }

    // The lines of a block that is no private key (a certificate, a public key), whole or cut,
    // are held back from the search for unmarked key lines.
    void hold_public_blocks() {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (find_marker(text_, lines_[i], "BEGIN", Label::Other)) {
                std::size_t k = i + 1;
                while (k < lines_.size() && !find_marker(text_, lines_[k], "END", Label::Other) &&
                       !find_marker(text_, lines_[k], "BEGIN") && !find_marker(text_, lines_[k], "END"))
                    ++k;
                claim(i, std::min(k + 1, lines_.size()));
                i = k;
            } else if (find_marker(text_, lines_[i], "END", Label::Other)) {
                std::size_t k = i;
                while (k > 0 && !claimed_[k - 1]) {
                    const std::optional<LastWord> word = last_word(text_, lines_[k - 1]);
                    if (!word || !is_base64(word_text(word->span))) break;
                    --k;
                }
                claim(k, i + 1);
            }
        }
    }

    // A key's body cut out of its middle, with no marker left: at least least_unmarked_lines
    // lines in a row whose last words are base64 of one width (at least least_unmarked_width,
    // mixing letter cases), with the shorter line that ends a key after them and, where the text
    // begins inside a line or such a line stands alone, the shorter piece before them.
    void unmarked_runs() {
        for (std::size_t i = 0; i < lines_.size();) {
            const std::optional<std::size_t> width = full_line_width(i);
            if (!width) {
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < lines_.size() && full_line_width(j) == width) ++j;
            if (j - i < least_unmarked_lines) {
                i = j;
                continue;
            }
            for (std::size_t k = i; k < j; ++k) redacted_.push_back(last_word(text_, lines_[k])->span);
            if (i > 0 && short_piece(i - 1, *width, i - 1 == 0))
                redacted_.push_back(last_word(text_, lines_[i - 1])->span);
            if (j < lines_.size() && short_piece(j, *width, false)) {
                redacted_.push_back(last_word(text_, lines_[j])->span);
                ++j;
            }
            i = j;
        }
    }
    std::optional<std::size_t> full_line_width(std::size_t k) const {
        if (claimed_[k]) return std::nullopt;
        const std::optional<LastWord> word = last_word(text_, lines_[k]);
        if (!word) return std::nullopt;
        const std::string_view w = word_text(word->span);
        const std::optional<std::size_t> length = base64_length(w);
        if (!length || *length < least_unmarked_width || !mixes_case(w)) return std::nullopt;
        return length;
    }
    // A shorter base64 piece as the last word of line k beside an unmarked run: the key's last
    // line, or the rest of a line the text began inside. It counts with base64 padding, or when at
    // least least_piece long (after a log entry's prefix, mixing letter cases too), or alone as the
    // text's first line: so a word such as "Done" stays.
    bool short_piece(std::size_t k, std::size_t width, bool at_edge) const {
        if (claimed_[k]) return false;
        const std::optional<LastWord> word = last_word(text_, lines_[k]);
        if (!word) return false;
        const std::string_view w = word_text(word->span);
        const std::optional<std::size_t> length = base64_length(w);
        if (!length || *length >= width) return false;
        if (word->prefixed) return w.ends_with("=") || (*length >= least_piece && mixes_case(w));
        return at_edge || w.ends_with("=") || *length >= least_piece;
    }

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
        const std::optional<LastWord> last = last_word(text_, line);
        if (!last) return false;
        const auto [start, end] = last->span;
        const std::string_view word = text_.substr(start, end - start);
        const bool prefixed = last->prefixed;
        if (word == mark) {
            shape.marked = true;
            return true;
        }
        const std::optional<std::size_t> length = base64_length(word);
        if (shape.marked || !length) return false;
        if (prefixed && *length < least_prefixed_run && !next_to_end) return false;
        if (!shape.admits(*length)) return false;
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
    std::vector<bool> claimed_;  // lines of a block met: no unmarked run is sought among them
    std::vector<Span> redacted_;
};

}  // namespace

std::string redact_key_blocks(std::string_view text) {
    // Most text is one line without a marker (a log entry): the common case costs two searches.
    if (text.find("-----") == std::string_view::npos && text.find("Private-MAC") == std::string_view::npos &&
        std::count(text.begin(), text.end(), '\n') + std::count(text.begin(), text.end(), '\r') <
            static_cast<std::ptrdiff_t>(least_unmarked_lines - 1) &&
        text.find("\\n") == std::string_view::npos && text.find("\\r") == std::string_view::npos)
        return std::string(text);
    return KeyBlocks(text).run();
}

}  // namespace tavrine

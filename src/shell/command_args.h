#pragma once
// Reading a command's arguments from the page's JSON object, one key at a time, with the exact
// rejection sentences the page shows.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "core/result.h"

namespace tavrine::shell {

enum class ArgKind {
    Text,           // a string; a missing key is refused
    Boolean,        // true or false; a missing key is refused
    Json,           // any value, null included; a missing key is refused
    TextOrNull,     // a string, or null/missing for absent
    BooleanOrNull,  // true or false, or null/missing for absent
    IntegerOrNull,  // a whole number that fits 32 bits, or null/missing for absent
    JsonOrNull,     // any value; null/missing for absent
};

// A text a producer could never mean at this length: refused with `sentence` once it holds more
// than `max_chars` characters (Unicode code points), before any work sees it.
struct TextBound {
    std::size_t max_chars = 0;
    const char* sentence = nullptr;
};

// A value the page hands over to be stored, judged whole: the sentence it is refused with, or
// nullptr when it may be stored.
using ValueCheck = const char* (*)(const json& value);

struct ArgSpec {
    const char* key;
    ArgKind kind;
    TextBound bound = {};        // for Text and TextOrNull; max_chars 0 means unbounded
    ValueCheck check = nullptr;  // after the kind and the bound; not asked for an absent value
};

// The bounds of the stored and bridged texts, in characters. Where the page caps a field, its cap;
// elsewhere a bound far beyond what a producer writes or an answer holds.
inline constexpr TextBound chat_text_bound{1'000'000, "This message is too long for Tavrine Studio."};
inline constexpr TextBound chat_title_bound{60, "This chat title is too long."};
inline constexpr TextBound memo_note_bound{4'000, "This note is too long."};
inline constexpr TextBound snapshot_note_bound{60, "This snapshot note is too long."};
inline constexpr TextBound account_comment_bound{4'000, "This comment is too long."};
// The page writes a chat's start as an ISO 8601 time (24 characters, 27 in the far future).
inline constexpr TextBound chat_started_at_bound{40, "This chat's start time is too long."};
// A saved chat's messages as a whole, written as compact JSON: room for several messages at the
// message bound or a thousand long turns, and well inside one page message.
inline constexpr TextBound chat_record_bound{8'000'000, "This chat is too long to save."};

// Whether `text` (UTF-8) holds more characters than `bound` allows.
bool exceeds(const TextBound& bound, std::string_view text);

// The arguments that passed their checks, by key. Absent optional keys are not stored.
class Args {
public:
    const std::string& text(const std::string& key) const;
    bool boolean(const std::string& key) const;
    const json& value(const std::string& key) const;
    std::optional<std::string> optional_text(const std::string& key) const;
    std::optional<bool> optional_boolean(const std::string& key) const;
    std::optional<int> optional_integer(const std::string& key) const;
    std::optional<json> optional_value(const std::string& key) const;

    void set(const std::string& key, json value) { values_[key] = std::move(value); }

private:
    json values_ = json::object();
};

// Reads the keys in order; the first failing key decides the rejection sentence.
Result<Args> read_args(const std::string& command, const std::vector<ArgSpec>& specs, const json& arguments);

// "invalid type: integer `5`, expected a string" and its kin.
std::string type_mismatch_text(const json& found, ArgKind expected);

}  // namespace tavrine::shell

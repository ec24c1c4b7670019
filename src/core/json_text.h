#pragma once
// JSON as text: the one parser settings and the one pretty form every file of ours uses.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_fwd.h"
#include "core/result.h"

namespace tavrine {

// Deepest nesting of arrays and objects that a file may hold.
inline constexpr int max_json_depth = 127;

// Parses text as one JSON value with only JSON white space after it; no byte-order mark, at most
// max_json_depth levels of nesting. Nothing on any failure.
std::optional<json> parse_json_text(std::string_view text);

// The checks parse_json_text makes before it parses: no byte-order mark, nesting within
// max_json_depth. Readers that parse the same text their own way share them.
bool within_json_text_limits(std::string_view text);

// The pretty form every file of ours uses: two-space indent, sorted keys, no final line end, and
// floating-point numbers in the shortest form that reads back (120.0, 1e300, 1.5e-7).
std::string pretty_json(const json& value);

// The compact form every message on a wire or a pipe uses (the page's bridge, the agent's and
// Live's requests, the headless host's lines, the problem report): no white space, text that is
// not UTF-8 replaced (U+FFFD) rather than thrown on.
std::string wire_json(const json& value);

// The member `key` of an object; null when it is absent or `value` is not an object.
json field_or_null(const json& value, std::string_view key);

// The answer of a command that only acts: null on success, else the status's error sentence.
Result<json> null_or_error(Status status);

}  // namespace tavrine

#pragma once
// A few top-level members of a JSON object, read from its text without building the rest: for
// listings that answer some fields of many large files.

#include <optional>
#include <span>
#include <string_view>

#include "core/json_fwd.h"

namespace tavrine {

// Accepts and refuses exactly the texts parse_json_text does (nothing on any failure); for an
// accepted text answers an object holding every one of `keys` with what field_or_null gives on
// the whole value: the member (the last of members of one name, as the whole parse keeps it),
// or null when it is absent or the value is not an object. Only those members' values are built.
std::optional<json> read_json_members(std::string_view text, std::span<const std::string_view> keys);

}  // namespace tavrine

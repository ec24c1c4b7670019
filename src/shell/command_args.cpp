/*
 * Turns the page's arguments object into checked Args for one command: read_args walks the
 * command's ArgSpec list in order, finds each key, tests its kind with accepts, applies the text
 * bound with exceeds and then the spec's own check, and stores only what passed. The first failing
 * key returns the page's rejection sentence, and nothing is stored for that call. Body code then
 * reads the stored values back through the Args accessors.
 */
#include "shell/command_args.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>

#include "core/json_text.h"

namespace tavrine::shell {

namespace {

// Rejects floats even when whole, so 5.0 is refused while 5 is accepted. Non-negative whole
// numbers may arrive as unsigned, and those only need the upper limit. For example, 3000000000 is
// over 2147483647 and is refused, while -5 takes the signed branch and passes.
bool is_int32(const json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        const auto number = value.get<std::int64_t>();
        return number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max();
    }
    return value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<int>::max();
}

// Json and JsonOrNull take every value, null included, so they can never produce a type mismatch.
// The false after the switch only answers an ArgKind value outside the enumerators.
bool accepts(ArgKind kind, const json& value) {
    switch (kind) {
        case ArgKind::Text: return value.is_string();
        case ArgKind::Boolean: return value.is_boolean();
        case ArgKind::Json: return true;
        case ArgKind::TextOrNull: return value.is_string() || value.is_null();
        case ArgKind::BooleanOrNull: return value.is_boolean() || value.is_null();
        case ArgKind::IntegerOrNull: return is_int32(value) || value.is_null();
        case ArgKind::JsonOrNull: return true;
    }
    return false;
}

// Strings go through dump, so they show quoted and escaped. Arrays and objects are named without
// their contents.
std::string describe(const json& found) {
    switch (found.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return fmt::format("boolean `{}`", found.get<bool>());
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return fmt::format("integer `{}`", found.dump());
        case json::value_t::number_float: return fmt::format("floating point `{}`", found.dump());
        case json::value_t::string: return fmt::format("string {}", found.dump());
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

}  // namespace

// Every character takes at least one byte, so a text whose byte count is within max_chars cannot
// be over the bound. For example, with max_chars 60, 90 bytes of three-byte characters make 30
// characters and pass. Counting stops at the first character past the bound.
bool exceeds(const TextBound& bound, std::string_view text) {
    if (bound.max_chars == 0 || text.size() <= bound.max_chars) return false;
    std::size_t characters = 0;
    // Continuation bytes (10xxxxxx) do not start a character.
    for (unsigned char byte : text)
        if ((byte & 0xC0) != 0x80 && ++characters > bound.max_chars) return true;
    return false;
}

// Text, TextOrNull and Json all fall through to "a string", but Json never reaches this function.
// For example, 5 against Text gives "invalid type: integer `5`, expected a string".
std::string type_mismatch_text(const json& found, ArgKind expected) {
    const char* wanted = "a string";
    if (expected == ArgKind::Boolean || expected == ArgKind::BooleanOrNull) wanted = "a boolean";
    if (expected == ArgKind::IntegerOrNull) wanted = "i32";
    return fmt::format("invalid type: {}, expected {}", describe(found), wanted);
}

// A non-object arguments value counts as having every key missing, so optional keys are skipped
// and the first required key is refused. Keys that no spec names are ignored.
Result<Args> read_args(const std::string& command, const std::vector<ArgSpec>& specs, const json& arguments) {
    Args args;
    for (const auto& spec : specs) {
        const bool optional = spec.kind == ArgKind::TextOrNull || spec.kind == ArgKind::BooleanOrNull ||
                              spec.kind == ArgKind::IntegerOrNull || spec.kind == ArgKind::JsonOrNull;
        auto found = arguments.is_object() ? arguments.find(spec.key) : arguments.end();
        if (!arguments.is_object() || found == arguments.end()) {
            if (optional) continue;
            return error(
                fmt::format("invalid args `{0}` for command `{1}`: command {1} missing required key {0}",
                            spec.key, command));
        }
        if (!accepts(spec.kind, *found))
            return error(fmt::format("invalid args `{}` for command `{}`: {}", spec.key, command,
                                     type_mismatch_text(*found, spec.kind)));
        // A null optional is skipped before it is stored, so the optional accessors report it as
        // nullopt. A null for the required Json kind is stored as null.
        if (optional && found->is_null()) continue;
        // Only string values meet the bound; the default bound has max_chars 0 and is unbounded.
        if (found->is_string() && exceeds(spec.bound, found->get_ref<const std::string&>()))
            return error(spec.bound.sentence);
        // The check runs only after the kind and the bound have passed, so it may rely on the
        // value's type.
        if (spec.check)
            if (const char* refusal = spec.check(*found)) return error(refusal);
        args.set(spec.key, *found);
    }
    return args;
}

// at throws when the key was never stored, so the required accessors suit only keys that read_args
// required.
const std::string& Args::text(const std::string& key) const {
    return values_.at(key).get_ref<const std::string&>();
}

bool Args::boolean(const std::string& key) const {
    return values_.at(key).get<bool>();
}

const json& Args::value(const std::string& key) const {
    return values_.at(key);
}

std::optional<std::string> Args::optional_text(const std::string& key) const {
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<bool> Args::optional_boolean(const std::string& key) const {
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->get<bool>();
}

std::optional<int> Args::optional_integer(const std::string& key) const {
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    // get<int> cannot overflow here because is_int32 already limited the value.
    return found->get<int>();
}

std::optional<json> Args::optional_value(const std::string& key) const {
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return *found;
}

}  // namespace tavrine::shell

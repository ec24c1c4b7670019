/*
 * Tests read_json_members, which picks the top-level values of given keys out of a JSON text,
 * against a whole parse of the same text. Each case must match both the expected members and what
 * whole_parse_members answers. So the reader must refuse exactly the texts the full parser
 * refuses, even when the fault lies in a part it could skip.
 */
#include "core/json_members.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json_text.h"

using namespace tavrine;

namespace {

// These are the keys every case asks for.
constexpr std::string_view keys[] = {"id", "started_at", "title"};

// What a whole parse of the text gives for the three keys.
std::optional<json> whole_parse_members(std::string_view text) {
    // No value means the text was refused, and the whole answer is then nothing.
    auto value = parse_json_text(text);
    if (!value) return std::nullopt;
    json members = json::object();
    // The rows expect null for each key missing from the text, and for all keys when the text is
    // not an object.
    for (std::string_view key : keys) members[std::string(key)] = field_or_null(*value, key);
    return members;
}

json members(json id, json started_at, json title) {
    return json{{"id", std::move(id)}, {"started_at", std::move(started_at)}, {"title", std::move(title)}};
}

// Builds depth opening brackets followed by as many closing ones; for example, 2 gives [[]].
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace

TEST(ReadJsonMembers, AnswersWhatTheWholeParseAnswersForEveryKindOfText) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<json> expected;  // nothing: refused
    };
    // Message objects carry a title of their own, which must not be taken for the thread's.
    const std::string messages = R"("messages": [{"role": "user", "text": "hi", "title": "not me"}])";
    // Refusals include a byte-order mark, trailing text, a second value, and bad UTF-8 or escapes
    // inside messages that are otherwise skipped. In the nesting rows the object adds a level to
    // the arrays: 126 arrays pass and 127 are refused.
    const std::vector<Case> cases = {
        {"fields after the messages, as save_chat writes them",
         "{\"id\": \"1\", " + messages + R"(, "started_at": "2024-05-01", "title": "Drums"})",
         members("1", "2024-05-01", "Drums")},
        {"fields before the messages", R"({"title": "T", "started_at": "S", "id": "I", )" + messages + "}",
         members("I", "S", "T")},
        {"escapes", R"({"id": "a\"b\\c\/d\n\t", "title": "\u00e9\ud83c\udfb5"})",
         members("a\"b\\c/d\n\t", nullptr, "\xC3\xA9\xF0\x9F\x8E\xB5")},
        {"raw UTF-8", "{\"title\": \"Caf\xC3\xA9 \xE2\x99\xAB\"}",
         members(nullptr, nullptr, "Caf\xC3\xA9 \xE2\x99\xAB")},
        {"the same names inside nested objects are not members",
         R"({"messages": {"id": "inner", "deeper": [{"title": "x"}]}, "extra": {"started_at": 1}})",
         members(nullptr, nullptr, nullptr)},
        {"members of every kind kept whole",
         R"({"id": 12, "started_at": [1, {"a": [true, null]}], "title": {"b": {"c": 1.5}, "d": []}})",
         members(12, json::array({1, {{"a", {true, nullptr}}}}),
                 {{"b", {{"c", 1.5}}}, {"d", json::array()}})},
        {"a missing field is null", R"({"id": "only"})", members("only", nullptr, nullptr)},
        {"an empty object", "{}", members(nullptr, nullptr, nullptr)},
        {"a repeated name keeps its last value", R"({"title": {"old": 1}, "id": 1, "title": "new"})",
         members(1, nullptr, "new")},
        {"an array holds no members", R"([{"id": "1"}])", members(nullptr, nullptr, nullptr)},
        {"a lone text holds no members", R"("id")", members(nullptr, nullptr, nullptr)},
        {"trailing white space", "{\"id\": \"1\"}\n \t", members("1", nullptr, nullptr)},
        {"truncated after the fields", R"({"id": "1", "started_at": "S", "title": "T", "messages": [{"te)",
         std::nullopt},
        {"truncated inside a wanted value", R"({"id": "1", "title": "Dru)", std::nullopt},
        {"missing the closing brace", R"({"id": "1", "title": "T")", std::nullopt},
        {"trailing garbage", R"({"id": "1"} x)", std::nullopt},
        {"two values", "{} {}", std::nullopt},
        {"empty", "", std::nullopt},
        {"invalid UTF-8 in a skipped message", "{\"id\": \"1\", \"messages\": [\"\xC3\x28\"]}", std::nullopt},
        {"a bad escape in a skipped message", R"({"id": "1", "messages": ["\x"]})", std::nullopt},
        {"leading byte-order mark", "\xEF\xBB\xBF{\"id\": \"1\"}", std::nullopt},
        {"nesting at the limit", "{\"messages\": " + nested(126) + ", \"id\": 1}",
         members(1, nullptr, nullptr)},
        {"nesting past the limit", "{\"messages\": " + nested(127) + ", \"id\": 1}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_json_members(c.text, keys);
        EXPECT_EQ(read, c.expected);
        // The second comparison ties every expected column to what the full parser gives for the
        // same text.
        EXPECT_EQ(read, whole_parse_members(c.text));
    }
}

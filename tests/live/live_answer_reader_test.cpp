#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "live/answer_reader.h"

namespace tavrine::live {
namespace {

using nlohmann::json;

struct Outcome {
    std::optional<json> value;
    size_t settled_at;  // index of the chunk that settled it; chunks.size() when the peer closed
};

// What a reader that parses the whole buffer after every chunk would answer, taking a bare
// number only once a byte has followed it (the next chunk could still extend it).
Outcome parse_every_chunk(const std::vector<std::string>& chunks) {
    std::string buffer;
    for (size_t i = 0; i < chunks.size(); ++i) {
        buffer += chunks[i];
        auto value = parse_json_text(buffer);
        if (value && value->is_number() && std::isdigit(static_cast<unsigned char>(buffer.back()))) continue;
        if (value) return {value, i};
    }
    return {parse_json_text(buffer), chunks.size()};
}

Outcome read_incrementally(const std::vector<std::string>& chunks, size_t max_bytes = 1 << 20) {
    LiveAnswerReader reader(max_bytes);
    for (size_t i = 0; i < chunks.size(); ++i) {
        switch (reader.feed(chunks[i])) {
            case LiveAnswerReader::Progress::Complete:
                return {reader.answer(), i};
            case LiveAnswerReader::Progress::NeedMore:
                break;
            case LiveAnswerReader::Progress::Hopeless:
            case LiveAnswerReader::Progress::TooLarge:
                return {std::nullopt, i};
        }
    }
    return {reader.finish(), chunks.size()};
}

std::vector<std::vector<std::string>> chunkings(const std::string& text) {
    std::vector<std::vector<std::string>> all = {{text}};
    for (size_t cut = 1; cut < text.size(); ++cut) all.push_back({text.substr(0, cut), text.substr(cut)});
    std::vector<std::string> bytes;
    for (char c : text) bytes.emplace_back(1, c);
    all.push_back(bytes);
    return all;
}

TEST(LiveAnswerReader, AgreesWithParsingTheWholeBufferAfterEveryChunk) {
    const std::vector<std::string> texts = {
        R"({"result":{"tempo":120.0,"track_count":8}})",
        "  {\"a\":\"x\\\"}y\"}\n ",  // escaped quote and a bracket inside a string
        R"({"a":"\\"})",             // an escaped backslash right before the closing quote
        R"([1,[2,{"b":[]}]])",
        R"("str{[")",
        "12",
        "true",
        "-1.5e3",
        "null \n",
        R"({"a":1}{"b":2})",
        R"({"a":1} x)",
        "garbage",
        "]",
        R"({"a":})",
        R"({"a":1)",
        "1 2",
        "",
        " \n",
    };
    for (const auto& text : texts) {
        for (const auto& chunks : chunkings(text)) {
            Outcome expected = parse_every_chunk(chunks);
            Outcome actual = read_incrementally(chunks);
            ASSERT_EQ(actual.value, expected.value)
                << "text: " << text << " in " << chunks.size() << " chunks";
            // A complete answer is taken at the same chunk; a hopeless one may be given up sooner.
            if (expected.value) {
                EXPECT_EQ(actual.settled_at, expected.settled_at) << "text: " << text;
            }
        }
    }
}

TEST(LiveAnswerReader, NeverTakesTheFirstReadOfASplitNumberForTheAnswer) {
    const std::vector<std::pair<std::vector<std::string>, json>> table = {
        {{"1", "2"}, 12},     {{"-1", "0"}, -10},   {{"12", "3", "4"}, 1234},
        {{"1.5", "7"}, 1.57}, {{"1e5", "0"}, 1e50},
    };
    for (const auto& [chunks, whole] : table) {
        LiveAnswerReader reader(1 << 20);
        for (const auto& chunk : chunks)
            EXPECT_EQ(reader.feed(chunk), LiveAnswerReader::Progress::NeedMore) << chunk;
        EXPECT_EQ(reader.finish(), whole);
        // A byte that cannot continue the number ends it without waiting for the peer to close.
        EXPECT_EQ(reader.feed("\n"), LiveAnswerReader::Progress::Complete);
        EXPECT_EQ(reader.answer(), whole);
    }
}

TEST(LiveAnswerReader, GivesUpOnTwoValuesWithoutWaitingForTheRest) {
    LiveAnswerReader reader(1 << 20);
    EXPECT_EQ(reader.feed(R"({"a":1}{"b")"), LiveAnswerReader::Progress::Hopeless);
    EXPECT_EQ(reader.finish(), std::nullopt);
}

TEST(LiveAnswerReader, RefusesAnAnswerAboveItsLimit) {
    const std::string answer = R"({"result":{"path":"/a/b.als"}})";
    LiveAnswerReader at_limit(answer.size());
    EXPECT_EQ(at_limit.feed(answer), LiveAnswerReader::Progress::Complete);

    LiveAnswerReader below(answer.size() - 1);
    EXPECT_EQ(below.feed(answer.substr(0, 10)), LiveAnswerReader::Progress::NeedMore);
    EXPECT_EQ(below.feed(answer.substr(10)), LiveAnswerReader::Progress::TooLarge);
}

}  // namespace
}  // namespace tavrine::live

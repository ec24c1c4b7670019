// Live's answer as it arrives in chunks: whatever the bytes and however they are cut, the reader
// never crashes, and what it answers agrees with parsing the bytes it had.
//
// The first byte of the input chooses the chunk sizes; the rest are the peer's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_text.h"
#include "fuzz/fuzz_input.h"
#include "live/answer_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t step = 1 + data[0] % 16;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t limit = 4096;

    tavrine::live::LiveAnswerReader reader(limit);
    size_t given = 0;
    while (given < bytes.size()) {
        auto chunk = bytes.substr(given, std::min(step, bytes.size() - given));
        given += chunk.size();
        auto progress = reader.feed(chunk);
        auto so_far = bytes.substr(0, given);
        using Progress = tavrine::live::LiveAnswerReader::Progress;
        if (progress == Progress::Complete) {
            FUZZ_CHECK(reader.answer().has_value());
            FUZZ_CHECK(reader.answer() == tavrine::parse_json_text(so_far));
            return 0;
        }
        if (progress == Progress::TooLarge) {
            FUZZ_CHECK(given > limit);
            return 0;
        }
        if (progress == Progress::Hopeless) {
            FUZZ_CHECK(!tavrine::parse_json_text(so_far));
            return 0;
        }
    }
    FUZZ_CHECK(reader.finish() == tavrine::parse_json_text(bytes));
    return 0;
}

// What a caller writes to the running program, and what the running program answers: any bytes,
// never a throw or a crash; a start that is read is a command line, and reads back the same once
// written again.
#include "platform/second_start_message.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        if (auto start = tavrine::platform::second_start_of(text)) {
            FUZZ_CHECK(!start->argv.empty());
            auto again = tavrine::platform::second_start_of(tavrine::platform::second_start_text(*start));
            FUZZ_CHECK(again && again->argv == start->argv && again->working_folder == start->working_folder);
        }
        if (auto answer = tavrine::platform::answer_of_text(text))
            FUZZ_CHECK(answer->about.size() <= tavrine::platform::max_about_bytes);
    } catch (...) {
        FUZZ_CHECK(!"a caller's bytes made the reader throw");
    }
    return 0;
}

// UTF-8 checking, repair and trimming on any bytes: the repaired text is valid and leaves valid
// text as it was; trimming keeps valid text valid, is idempotent and only removes from the ends.
#include "core/utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool valid = tavrine::is_valid_utf8(bytes);

    std::string repaired = tavrine::lossy_utf8(bytes);
    FUZZ_CHECK(tavrine::is_valid_utf8(repaired));
    FUZZ_CHECK(valid == (repaired == bytes));

    std::string trimmed = tavrine::trim_white_space(bytes);
    FUZZ_CHECK(bytes.find(trimmed) != std::string_view::npos);
    FUZZ_CHECK(tavrine::trim_white_space(trimmed) == trimmed);
    if (valid) FUZZ_CHECK(tavrine::is_valid_utf8(trimmed));

    std::string_view tail_trimmed = tavrine::trim_trailing_white_space(bytes);
    FUZZ_CHECK(bytes.substr(0, tail_trimmed.size()) == tail_trimmed);
    FUZZ_CHECK(tavrine::trim_trailing_white_space(tail_trimmed) == tail_trimmed);
    return 0;
}

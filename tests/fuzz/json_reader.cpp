// The JSON reader every file and answer goes through: any bytes, never a crash; what it accepts
// writes back (compact and pretty) to text it reads as the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json_text.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = tavrine::parse_json_text(text);
    if (!value) return 0;
    auto compact = tavrine::parse_json_text(value->dump());
    FUZZ_CHECK(compact && *compact == *value);
    auto pretty = tavrine::parse_json_text(tavrine::pretty_json(*value));
    FUZZ_CHECK(pretty && *pretty == *value);
    return 0;
}

// The check on addresses handed to the system's opener: any text, never a crash; an address let
// through is an absolute web, e-mail or telephone address without ASCII white space or control
// characters.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "shell/external_address.h"

namespace {

bool starts_with_scheme(const std::string& url) {
    std::string lower;
    for (char c : url.substr(0, 8)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* scheme : {"http:", "https:", "mailto:", "tel:"})
        if (lower.rfind(scheme, 0) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string url(reinterpret_cast<const char*>(data), size);
    if (!tavrine::shell::is_openable_address(url)) return 0;
    FUZZ_CHECK(starts_with_scheme(url));
    for (unsigned char c : url) FUZZ_CHECK(c > 0x20 && c != 0x7f);
    return 0;
}

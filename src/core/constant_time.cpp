#include "core/constant_time.h"

namespace tavrine {

bool equal_in_constant_time(std::string_view secret, std::string_view candidate) {
    // The length of the secret is no secret (every window's has the same), so a different length
    // may answer at once; equal lengths are compared byte by byte to the end, whatever differs.
    if (secret.size() != candidate.size()) return false;
    // Volatile keeps the compiler from ending the loop at the first difference.
    volatile unsigned char difference = 0;
    for (std::string_view::size_type at = 0; at < secret.size(); ++at)
        difference = difference | static_cast<unsigned char>(secret[at] ^ candidate[at]);
    return difference == 0;
}

}  // namespace tavrine

// Which port Live's Remote Script is asked on.
#include <charconv>
#include <string>

#include "live/live.h"

namespace tavrine::live {

uint16_t live_port_setting(const std::optional<std::string>& text) {
    if (!text || text->empty()) return remote_script_port;
    unsigned value = 0;
    const char* end = text->data() + text->size();
    auto [stop, failure] = std::from_chars(text->data(), end, value);
    if (failure != std::errc() || stop != end || value == 0 || value > 65535) return remote_script_port;
    return static_cast<uint16_t>(value);
}

}  // namespace tavrine::live

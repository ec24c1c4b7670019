#pragma once
// Addresses the program hands to the system's default handler: web, e-mail and telephone only.

#include <string>

#include "core/result.h"

namespace tavrine::shell {

inline constexpr const char* refused_address_text =
    "This address cannot be opened: only web, e-mail and telephone addresses can.";

// True for an absolute http or https address that names a host, a mailto address that asks for
// no attachment, or a tel address, in well-formed UTF-8 without white space, control or format
// characters (Unicode's Cf: zero-width, byte order and bidirectional marks among them).
bool is_openable_address(const std::string& url);

// Checks the address, then opens it with the system's handler without waiting for it.
Status open_external_address(const std::string& url);

}  // namespace tavrine::shell

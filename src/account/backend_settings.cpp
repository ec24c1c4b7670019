// Where the backend lives, and the query encoding of its requests.

#include <fmt/format.h>

#include "account/account.h"
#include "account/backend_http.h"

#ifndef TAVRINE_BACKEND_URL_DEFAULT
#define TAVRINE_BACKEND_URL_DEFAULT ""
#endif
#ifndef TAVRINE_BACKEND_KEY_DEFAULT
#define TAVRINE_BACKEND_KEY_DEFAULT ""
#endif

namespace tavrine::account {

// A build may define both macros to give a built-in backend; the address still goes through
// backend_settings, so it has its trailing slashes stripped like any other.
BackendSettings built_in_backend_settings() {
    return backend_settings(TAVRINE_BACKEND_URL_DEFAULT, TAVRINE_BACKEND_KEY_DEFAULT);
}

// Every trailing slash is stripped, not just one: "host//" becomes "host", so appending
// "/auth/v1/user" never gives a doubled slash. An address that is empty or made only of slashes
// ends up empty.
BackendSettings backend_settings(std::string url, std::string anon_key) {
    BackendSettings settings{std::move(url), std::move(anon_key)};
    // Every request is the origin followed by a path that begins with "/".
    while (!settings.url.empty() && settings.url.back() == '/') settings.url.pop_back();
    return settings;
}

std::string form_encode(std::string_view text) {
    std::string encoded;
    encoded.reserve(text.size());
    // Each byte is read as unsigned so bytes from 0x80 up print as two hex digits. A UTF-8 "é" (C3
    // A9) becomes "%C3%A9", and "a b&c" becomes "a+b%26c".
    for (unsigned char c : text) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '*' || c == '-' || c == '.' || c == '_';
        if (kept)
            encoded += static_cast<char>(c);
        else if (c == ' ')
            encoded += '+';
        else
            encoded += fmt::format("%{:02X}", c);
    }
    return encoded;
}

// Pairs keep their given order and repeated names are all written. An empty list gives an empty
// string with no "?", which callers add themselves.
std::string form_query(const QueryPairs& pairs) {
    std::string query;
    for (const auto& [name, value] : pairs) {
        if (!query.empty()) query += '&';
        query += form_encode(name) + '=' + form_encode(value);
    }
    return query;
}

}  // namespace tavrine::account

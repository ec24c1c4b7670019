#pragma once
// libcurl, opened the first time the HTTP client speaks rather than when the program starts.
//
// With the TLS, directory and SSH libraries it brings, linking libcurl made every start wait about
// 15 ms more before `main` and the window's process about 4 MB larger, though a signed-out start
// never speaks HTTP.
//
// Thread-safety: curl_library may be called from any number of threads at once. The library is
// opened, and libcurl's process-wide set-up run, once; both stay for the life of the process.

#include <curl/curl.h>

#include <string>

#include "core/result.h"

namespace tavrine::platform {

// The libcurl functions the HTTP client calls, typed as libcurl declares them.
struct CurlLibrary {
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_free) free;
};

// libcurl, or why it could not be opened; every call gives the first call's answer.
Result<const CurlLibrary*> curl_library();

// Opens the library file named and runs libcurl's set-up, keeping nothing for a next call: the
// first call of curl_library does this once; tests name files that are not libcurl.
Result<const CurlLibrary*> open_curl_library(const std::string& file);

}  // namespace tavrine::platform

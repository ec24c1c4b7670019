#include <dlfcn.h>

#include <memory>
#include <string>

#include "platform/curl_library.h"

namespace tavrine::platform {
namespace {

// libcurl's soname since 7.16; the program is built against its headers, not linked with it.
constexpr const char* library_file = "libcurl.so.4";

// Fills one slot of the table; the first name not found is the one the error names.
template <typename Function>
void find(void* library, const char* name, Function& slot, std::string& missing) {
    slot = reinterpret_cast<Function>(dlsym(library, name));
    if (!slot && missing.empty()) missing = name;
}

}  // namespace

Result<const CurlLibrary*> open_curl_library(const std::string& file) {
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        return error("libcurl could not be opened: " + (reason ? std::string(reason) : file));
    }
    auto curl = std::make_unique<CurlLibrary>();
    std::string missing;
    find(library, "curl_easy_init", curl->easy_init, missing);
    find(library, "curl_easy_setopt", curl->easy_setopt, missing);
    find(library, "curl_easy_perform", curl->easy_perform, missing);
    find(library, "curl_easy_getinfo", curl->easy_getinfo, missing);
    find(library, "curl_easy_strerror", curl->easy_strerror, missing);
    find(library, "curl_easy_cleanup", curl->easy_cleanup, missing);
    find(library, "curl_slist_append", curl->slist_append, missing);
    find(library, "curl_slist_free_all", curl->slist_free_all, missing);
    find(library, "curl_url", curl->url, missing);
    find(library, "curl_url_set", curl->url_set, missing);
    find(library, "curl_url_get", curl->url_get, missing);
    find(library, "curl_url_cleanup", curl->url_cleanup, missing);
    find(library, "curl_free", curl->free, missing);
    decltype(&::curl_global_init) global_init = nullptr;
    find(library, "curl_global_init", global_init, missing);
    if (!missing.empty()) {
        dlclose(library);
        return error("libcurl could not be opened: " + file + " has no " + missing);
    }
    // The process-wide set-up must run before any handle exists and is not thread-safe itself:
    // curl_library runs it once, while other callers wait for the library.
    if (CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        const std::string reason = curl->easy_strerror(code);
        dlclose(library);
        return error("libcurl could not be set up: " + reason);
    }
    // Neither the table nor the library is ever let go: transfers may run on any thread until the
    // process ends.
    return static_cast<const CurlLibrary*>(curl.release());
}

Result<const CurlLibrary*> curl_library() {
    // Opened by the first caller; the others wait for it (a function's static is set up once).
    static const Result<const CurlLibrary*> answer = open_curl_library(library_file);
    return answer;
}

}  // namespace tavrine::platform

#pragma once
// A blocking HTTP client for the hosted backend, over libcurl (opened on the first request).
//
// Every request ends, in one of three outcomes: success (a final status below 400), a status
// failure (400 or more, with the answer body) or a transport failure (no usable answer: name
// look-up, connection, TLS, a refused redirect, a stall, the whole deadline passed, a broken
// exchange). Failures carry a description that names the request's address and never a header
// value, so keys and tokens stay out of every text built from it.
//
// Only https is spoken, except plain http to a loopback host (the test backend). Redirects are
// followed only when they stay on the origin of `HttpOptions::redirect_origin`, so the "apikey"
// and "Authorization" headers never reach another host.
//
// Thread-safety: http_send may be called from any number of threads at once; each call owns
// its own handle.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.h"
#include "core/result.h"

namespace tavrine::platform {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;
    // Sent as the request body when set (empty for none).
    std::string body;
};

struct HttpOptions {
    // Time allowed to reach the server (name look-up, TCP and TLS).
    std::chrono::milliseconds connect_timeout{30'000};
    // A transfer that moves no data for this long fails (checked about once a second).
    std::chrono::milliseconds stall_timeout{60'000};
    // The whole request, its redirects included, fails when it has not ended this long after it
    // began, however steadily data arrives: a server that sends a byte now and then never trips
    // the stall limit. No request to the backend carries more than a few MiB; a larger download
    // sets its own.
    std::chrono::milliseconds deadline{600'000};
    // Redirects followed before the request fails.
    int max_redirects = 5;
    // The only origin ("scheme://host[:port]") a redirect may lead to; empty: the origin of the
    // request's own address.
    std::string redirect_origin;
    // Answers larger than this fail as transport failures: outside answers are bounded.
    std::size_t max_body_bytes = 16 * 1024 * 1024;
    // When set, a successful answer's body goes here piece by piece as it arrives, within
    // max_body_bytes, and HttpResponse::body stays empty; a piece it refuses ends the transfer as
    // a transport failure with its text. Other answers' bodies (redirects, failures) are kept as
    // usual, but only up to streamed_failure_body_bytes.
    std::function<Status(std::string_view piece)> body_sink;
};

// The most of a failure's or redirect's body kept when bodies are streamed.
inline constexpr std::size_t streamed_failure_body_bytes = 64 * 1024;

enum class HttpOutcome { Success, StatusFailure, TransportFailure };

struct HttpResponse {
    HttpOutcome outcome = HttpOutcome::TransportFailure;
    // The final status (0 for a transport failure).
    long status = 0;
    std::string body;
    // For failures: the client's own text, naming the request's address.
    std::string description;

    bool ok() const { return outcome == HttpOutcome::Success; }
};

// Sends one request and waits for its outcome; never throws. Where libcurl cannot be opened, every
// request is a transport failure that says why.
HttpResponse http_send(const HttpRequest& request, const HttpOptions& options = {});

// The body of a successful answer read as JSON, or a text saying why it is not JSON.
Result<json> http_json_body(const HttpResponse& response);

// "scheme://host:port" of an absolute address (default ports made explicit), or nothing (also
// where libcurl cannot be opened).
std::optional<std::string> http_origin(const std::string& url);

}  // namespace tavrine::platform

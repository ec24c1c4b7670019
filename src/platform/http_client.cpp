/*
 * Sends HTTP requests through libcurl, which curl_library opens on first use. http_send checks the
 * address's scheme and origin, then runs perform_once once per hop, following each redirect itself
 * only to the allowed origin, at most max_redirects times and all under one deadline. Each hop
 * gets a fresh easy handle. Its write callback buffers or streams the body under a byte limit, and
 * its progress callback aborts on a stall or on the deadline. Both record why they stopped, so the
 * failure text names the cause rather than libcurl's generic error.
 */
#include "platform/http_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/json_text.h"
#include "platform/curl_library.h"

namespace tavrine::platform {
namespace {

// The deleters carry the CurlLibrary pointer because libcurl is reached only through that table;
// each owning pointer releases its object with the matching libcurl call.
struct EasyDeleter {
    const CurlLibrary* curl;
    void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};
struct ListDeleter {
    const CurlLibrary* curl;
    void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};
struct UrlDeleter {
    const CurlLibrary* curl;
    void operator()(CURLU* url) const { curl->url_cleanup(url); }
};
struct CurlTextDeleter {
    const CurlLibrary* curl;
    void operator()(char* text) const { curl->free(text); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// The port is text and always filled: the scheme's default stands in when the address names none.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::string port;
};

// Parses with libcurl's URL API. Nothing comes back when the text does not parse or any of the
// three parts cannot be read.
std::optional<UrlParts> split_url(const CurlLibrary& curl, const std::string& url) {
    UrlHandle handle(curl.url(), UrlDeleter{&curl});
    if (!handle || curl.url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    // Copies libcurl's text into a std::string; CurlText frees the libcurl-owned copy with
    // curl_free on every path out.
    auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* raw = nullptr;
        if (curl.url_get(handle.get(), which, &raw, flags) != CURLUE_OK) return std::nullopt;
        CurlText owned(raw, CurlTextDeleter{&curl});
        return std::string(owned.get());
    };
    auto scheme = part(CURLUPART_SCHEME, 0);
    auto host = part(CURLUPART_HOST, 0);
    auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    // The host is lowercased so that "API.example" and "api.example" compare as one origin.
    std::transform(host->begin(), host->end(), host->begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return UrlParts{*scheme, *host, *port};
}

// An IPv4 address literal in 127.0.0.0/8, written as four decimal numbers of 0 to 255.
bool is_loopback_ipv4(const std::string& host) {
    int parts = 0;
    std::size_t at = 0;
    while (at <= host.size()) {
        const std::size_t end = std::min(host.find('.', at), host.size());
        const std::string part = host.substr(at, end - at);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); }))
            return false;
        // Parts are at most three digits, so stoi cannot overflow here; only the first part is
        // pinned to "127".
        if (std::stoi(part) > 255 || (parts == 0 && part != "127")) return false;
        ++parts;
        at = end + 1;
    }
    return parts == 4;
}

// Only an address literal or "localhost" surely stays on this machine: a name that merely
// starts like one ("127.example.net") is looked up like any other.
bool is_loopback_host(const std::string& host) {
    return host == "localhost" || host == "[::1]" || is_loopback_ipv4(host);
}

// Plain http carries the key and tokens in the clear, so it is allowed only on this machine.
bool scheme_allowed(const UrlParts& parts) {
    return parts.scheme == "https" || (parts.scheme == "http" && is_loopback_host(parts.host));
}

std::string origin_of(const UrlParts& parts) {
    return parts.scheme + "://" + parts.host + ":" + parts.port;
}

// `limit` is the caller's max_body_bytes. `overflowed_limit` records which limit was crossed (full
// or failure-body) so the error names the right number.
struct BodySink {
    std::string body;
    std::size_t limit = 0;
    bool overflowed = false;
    std::size_t overflowed_limit = 0;
    // Streaming: where a successful answer's body goes, and what the answer's status is known by.
    const std::function<Status(std::string_view)>* stream = nullptr;
    const CurlLibrary* curl = nullptr;
    CURL* handle = nullptr;
    std::size_t streamed = 0;
    std::optional<std::string> refused;
};

// libcurl's write callback. Returning anything but `bytes` makes libcurl stop with a write error,
// and perform_once then reads the flags set here to tell why.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t bytes = size * count;
    if (sink->stream) {
        // The status line has been read before any of the body arrives.
        long status = 0;
        sink->curl->easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && status < 300) {
            // The check comes before handing the piece on, so the stream never receives more than
            // `limit` bytes in all. With a limit of 10 and 8 already streamed, a 4-byte piece is
            // refused whole.
            if (sink->streamed + bytes > sink->limit) {
                sink->overflowed = true;
                sink->overflowed_limit = sink->limit;
                return 0;
            }
            sink->streamed += bytes;
            if (Status taken = (*sink->stream)(std::string_view(data, bytes)); !taken.ok()) {
                sink->refused = taken.error();
                return 0;
            }
            return bytes;
        }
    }
    // A non-2xx answer while streaming is buffered for its description, capped by the smaller of
    // max_body_bytes and streamed_failure_body_bytes; without streaming, every answer is buffered
    // up to max_body_bytes.
    const std::size_t limit = sink->stream ? std::min(sink->limit, streamed_failure_body_bytes) : sink->limit;
    if (sink->body.size() + bytes > limit) {
        sink->overflowed = true;
        sink->overflowed_limit = limit;
        return 0;  // makes libcurl stop with a write error
    }
    sink->body.append(data, bytes);
    return bytes;
}

using Clock = std::chrono::steady_clock;

// Fails a transfer that moves no byte, either way, for the stall limit (libcurl's own low-speed
// check averages over several seconds, so it reacts late to a server that goes silent), and one
// that is still running at the request's whole deadline.
struct StallWatch {
    // `last_progress` starts when the watch is built, so a transfer that never moves a byte stalls
    // `limit` after that.
    std::chrono::milliseconds limit;
    Clock::time_point deadline;
    Clock::time_point last_progress = Clock::now();
    curl_off_t received = 0;
    curl_off_t sent = 0;
    bool stalled = false;
    bool overdue = false;
};

// libcurl's progress callback receives running totals; any nonzero return aborts the transfer. The
// deadline is tested first, so a transfer both overdue and stalled reports overdue.
int watch_for_stall(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* watch = static_cast<StallWatch*>(user);
    const auto now = Clock::now();
    if (now >= watch->deadline) {
        watch->overdue = true;
        return 1;  // makes libcurl abort the transfer
    }
    // Any change in either total restarts the stall clock. With a 30 s limit, totals unchanged for
    // 30 s since the last change mark the transfer stalled.
    if (received != watch->received || sent != watch->sent) {
        watch->received = received;
        watch->sent = sent;
        watch->last_progress = now;
        return 0;
    }
    if (now - watch->last_progress < watch->limit) return 0;
    watch->stalled = true;
    return 1;  // makes libcurl abort the transfer
}

// One hop's outcome. When `code` is not CURLE_OK, only `detail` is meaningful.
struct Exchange {
    CURLcode code = CURLE_OK;
    std::string detail;
    long status = 0;
    std::string body;
    std::string redirect_url;
};

std::string overdue_text(const HttpOptions& options) {
    return fmt::format("not finished within {} ms", options.deadline.count());
}

// Each call uses a new easy handle. `deadline` is the whole request's, shared by every hop of
// http_send.
Exchange perform_once(const CurlLibrary& curl, const std::string& method, const std::string& url,
                      const std::vector<HttpHeader>& headers, const std::string& body,
                      const HttpOptions& options, Clock::time_point deadline) {
    Exchange result;
    EasyHandle handle(curl.easy_init(), EasyDeleter{&curl});
    if (!handle) {
        result.code = CURLE_FAILED_INIT;
        result.detail = "could not create a transfer";
        return result;
    }
    CURL* h = handle.get();
    // libcurl writes its error text here during easy_perform, so the buffer must live until the
    // transfer ends, as it does within this call.
    char error_buffer[CURL_ERROR_SIZE] = {};
    BodySink sink;
    sink.limit = options.max_body_bytes;
    if (options.body_sink) {
        sink.stream = &options.body_sink;
        sink.curl = &curl;
        sink.handle = h;
    }

    HeaderList list(nullptr, ListDeleter{&curl});
    for (const auto& header : headers) {
        const std::string line = header.name + ": " + header.value;
        curl_slist* grown = curl.slist_append(list.get(), line.c_str());
        if (!grown) {
            result.code = CURLE_OUT_OF_MEMORY;
            result.detail = curl.easy_strerror(result.code);
            return result;
        }
        // slist_append answers the grown list, or null while leaving the old one intact. release
        // then reset moves ownership to the new head without freeing the nodes it still contains;
        // on null, `list` still owns the old list and frees it.
        list.release();
        list.reset(grown);
    }

    StallWatch stall{options.stall_timeout, deadline};
    // libcurl's own timer as well, a little later, for any part of the exchange that calls no
    // progress function (the progress function calls at least once a second otherwise).
    const auto backstop =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()) + std::chrono::seconds(2);
    curl.easy_setopt(h, CURLOPT_URL, url.c_str());
    curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which matters because requests may run on
    // any thread.
    curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are checked and followed below
    curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(backstop.count(), 1)));
    curl.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, watch_for_stall);
    curl.easy_setopt(h, CURLOPT_XFERINFODATA, &stall);
    curl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl.easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
    curl.easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl.easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    // GET is set explicitly. Any other method sends the body as POST fields, and a name other than
    // POST replaces the verb but keeps the body. The explicit size lets a body with NUL bytes go
    // whole.
    if (method == "GET") {
        curl.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        if (method != "POST") curl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl.easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    }

    result.code = curl.easy_perform(h);
    if (result.code != CURLE_OK) {
        // The checks run in this order so the most specific cause wins. A libcurl timeout after
        // the deadline counts as overdue, since that is the backstop firing.
        if (stall.overdue || (result.code == CURLE_OPERATION_TIMEDOUT && Clock::now() >= deadline))
            result.detail = overdue_text(options);
        else if (stall.stalled)
            result.detail = fmt::format("no data received for {} ms", options.stall_timeout.count());
        else if (sink.refused)
            result.detail = *sink.refused;
        else if (sink.overflowed)
            result.detail = fmt::format("the answer is larger than {} bytes", sink.overflowed_limit);
        else
            result.detail = error_buffer[0] != '\0' ? error_buffer : curl.easy_strerror(result.code);
        return result;
    }
    curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    char* location = nullptr;
    // CURLINFO_REDIRECT_URL gives the resolved Location even though following is off; http_send
    // uses it to follow by hand.
    if (curl.easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        result.redirect_url = location;
    // While streaming, this holds only a non-2xx answer's body; a 2xx body went to the stream.
    result.body = std::move(sink.body);
    return result;
}

HttpResponse transport_failure(const std::string& url, const std::string& detail) {
    HttpResponse response;
    response.outcome = HttpOutcome::TransportFailure;
    response.description = fmt::format("{}: {}", url, detail);
    return response;
}

}  // namespace

// Nothing when libcurl cannot be opened or the address does not parse.
std::optional<std::string> http_origin(const std::string& url) {
    auto curl = curl_library();
    if (!curl.ok()) return std::nullopt;
    auto parts = split_url(*curl.value(), url);
    if (!parts) return std::nullopt;
    return origin_of(*parts);
}

HttpResponse http_send(const HttpRequest& request, const HttpOptions& options) {
    auto opened = curl_library();
    if (!opened.ok()) return transport_failure(request.url, opened.error());
    const CurlLibrary& curl = *opened.value();
    const auto start = split_url(curl, request.url);
    if (!start) return transport_failure(request.url, "not a valid address");
    if (!scheme_allowed(*start)) return transport_failure(request.url, "only https addresses are allowed");

    // Redirects must land exactly on this origin: the first address's, unless
    // options.redirect_origin names another.
    std::string allowed_origin = origin_of(*start);
    if (!options.redirect_origin.empty()) {
        auto configured = split_url(curl, options.redirect_origin);
        if (!configured) return transport_failure(request.url, "not a valid redirect origin");
        allowed_origin = origin_of(*configured);
    }

    std::string method = request.method;
    std::string body = request.body;
    std::string url = request.url;
    // One deadline spans every hop, checked again before each.
    const Clock::time_point deadline = Clock::now() + options.deadline;
    for (int redirects = 0;; ++redirects) {
        if (Clock::now() >= deadline) return transport_failure(request.url, overdue_text(options));
        Exchange exchange = perform_once(curl, method, url, request.headers, body, options, deadline);
        if (exchange.code != CURLE_OK) return transport_failure(request.url, exchange.detail);

        // A 3xx without a Location is not followed; it falls through and, being below 400, is
        // answered as Success.
        const bool is_redirect =
            exchange.status >= 300 && exchange.status < 400 && !exchange.redirect_url.empty();
        if (is_redirect) {
            // With max_redirects 2, hops with `redirects` 0 and 1 follow their redirect; a third
            // redirect fails here.
            if (redirects >= options.max_redirects)
                return transport_failure(request.url,
                                         fmt::format("more than {} redirects", options.max_redirects));
            auto target = split_url(curl, exchange.redirect_url);
            // The key and the producer's token must never travel to another host or in the clear.
            if (!target || !scheme_allowed(*target) || origin_of(*target) != allowed_origin)
                return transport_failure(request.url, "redirected away from the backend's origin");
            // 303 always turns into a bodiless GET, and 301 or 302 do so only for POST; 307 and
            // 308 keep the method and the body.
            if (exchange.status == 303 ||
                ((exchange.status == 301 || exchange.status == 302) && method == "POST")) {
                method = "GET";
                body.clear();
            }
            url = exchange.redirect_url;
            continue;
        }

        HttpResponse response;
        response.status = exchange.status;
        response.body = std::move(exchange.body);
        if (exchange.status >= 400) {
            response.outcome = HttpOutcome::StatusFailure;
            response.description = fmt::format("{}: status code {}", request.url, exchange.status);
        } else {
            response.outcome = HttpOutcome::Success;
        }
        return response;
    }
}

// parse_json_text is tried first. If it refuses a body that json::accept takes as valid JSON, the
// refusal is reported as nesting too deep; otherwise json::parse is run only to throw the parser's
// reason.
Result<json> http_json_body(const HttpResponse& response) {
    if (auto value = parse_json_text(response.body)) return std::move(*value);
    try {
        if (json::accept(response.body))
            return error("error decoding response body: the JSON is nested too deeply");
        const json unreachable = json::parse(response.body);  // not valid, so this throws the reason
        (void)unreachable;
        return error("error decoding response body: not JSON");
    } catch (const json::exception& failure) {
        return error(fmt::format("error decoding response body: {}", failure.what()));
    }
}

}  // namespace tavrine::platform

#pragma once
// A stand-in for the hosted backend: plain HTTP on an ephemeral loopback port.
//
//   FakeBackend backend;                                   // listening at once
//   ScopedEnv env{{"TAVRINE_BACKEND_URL", backend.url()}}; // point the program at it
//   backend.script("POST", "/auth/v1/token", {Reply::json(200, {{"access_token", "a"}})});
//   ... run the code under test ...
//   backend.requests();                                    // what arrived, in order
//
// Replies are scripted per method and path (the path without its query). Each request takes
// the next reply of its script; the last one keeps answering. A request without a script gets
// 404 in the auth service's own error shape. Every request is recorded: method, path with its
// raw query, headers (names in lower case) and body.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tavrine::test {

struct Reply {
    enum class Kind { Answer, NeverAnswer, CloseWithoutAnswer, Trickle };

    Kind kind = Kind::Answer;
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::map<std::string, std::string> headers;
    // Waited before answering (or before closing).
    std::chrono::milliseconds delay{0};
    // For a trickle: waited before each byte of the body after the first.
    std::chrono::milliseconds every{0};

    static Reply json(int status, const nlohmann::json& body);
    static Reply text(int status, std::string body);
    // A status without a body, as a table answers an insert made with "Prefer: return=minimal".
    static Reply empty(int status);
    // Holds the request open until the backend is destroyed.
    static Reply never_answer();
    // Sends the status line and headers, then closes the connection before the body.
    static Reply close_without_answer();
    static Reply redirect(int status, std::string location);
    // The status and the body's length at once, then the body one byte at a time, `every` apart
    // (until the backend is destroyed): a server that is never silent long enough to stall.
    static Reply trickle(int status, std::string body, std::chrono::milliseconds every);
    Reply after(std::chrono::milliseconds wait) const;
};

// The hosted backend's error shapes.
namespace backend_errors {
// {"error": code, "error_description": text}: OAuth style, older token endpoints.
nlohmann::json oauth(const std::string& code, const std::string& description);
// {"code": status, "error_code": code, "msg": text}: the auth service's default.
nlohmann::json auth(int status, const std::string& code, const std::string& msg);
// {"code": code, "message": text}: the versioned auth API and the gateways.
nlohmann::json message(const std::string& code, const std::string& text);
}  // namespace backend_errors

struct RecordedRequest {
    std::string method;
    std::string target;                          // path with its raw query, as sent
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;

    bool has_header(const std::string& name) const;
    std::string header(const std::string& name) const;  // empty when absent
    nlohmann::json json_body() const;                   // null when not JSON
};

class FakeBackend {
public:
    FakeBackend();
    ~FakeBackend();
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    // "http://127.0.0.1:<port>", without a trailing slash.
    std::string url() const;
    // Replaces the script of one method and path (without query).
    void script(const std::string& method, const std::string& path, std::vector<Reply> replies);
    std::vector<RecordedRequest> requests() const;
    // Requests whose path (without query) is `path`.
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    void clear_requests();

    // Holds every request to `path` (without query) that arrives from now on: recorded at once,
    // it takes its scripted reply only after release(), so a test decides how long the program
    // waits without timing anything.
    void hold(const std::string& path);
    // Lets every held request, and every later one, take its reply.
    void release();

private:
    Reply next_reply(const std::string& method, const std::string& path);
    void wait_for_stop(std::chrono::milliseconds at_most);

    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread listener_;

    mutable std::mutex lock_;
    std::condition_variable stopping_signal_;
    bool stopping_ = false;
    std::map<std::pair<std::string, std::string>, std::vector<Reply>> scripts_;
    std::optional<std::string> held_path_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace tavrine::test

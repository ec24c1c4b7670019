/*
 * Runs an HTTP server on a loopback port that records every request and answers it from a queue of
 * scripted replies kept per method and path. Each handler first records the request under lock_,
 * then may wait while its path is held, then takes its reply and carries out the reply's kind:
 * answer, delay, trickle, never answer, or close without a word. lock_ guards the recorded
 * requests, the scripts, the held path and the stopping flag, and stopping_signal_ wakes every
 * waiter when a hold is released or the backend is destroyed. Destruction sets stopping first, so
 * handlers stuck in holds, delays or trickles return before the server is stopped and the listener
 * joined.
 */
#include "backend/fake_backend.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tavrine::test {
namespace {

// Header names are stored lower-cased so that lookups ignore case; the cast to unsigned char keeps
// tolower defined for bytes above 127.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Drops the query: "/a?b=1" gives "/a"; with no '?' find returns npos and the whole target is
// kept.
std::string path_of(const std::string& target) {
    return target.substr(0, target.find('?'));
}

}  // namespace

Reply Reply::json(int status, const nlohmann::json& body) {
    Reply reply;
    reply.status = status;
    reply.body = body.dump();
    return reply;
}

// Only a status, with an empty text body.
Reply Reply::empty(int status) {
    Reply reply;
    reply.status = status;
    reply.content_type = "text/plain";
    return reply;
}

Reply Reply::text(int status, std::string body) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.content_type = "text/plain";
    return reply;
}

Reply Reply::never_answer() {
    Reply reply;
    reply.kind = Kind::NeverAnswer;
    return reply;
}

Reply Reply::close_without_answer() {
    Reply reply;
    reply.kind = Kind::CloseWithoutAnswer;
    return reply;
}

// Status and Location header only, with no body set.
Reply Reply::redirect(int status, std::string location) {
    Reply reply;
    reply.status = status;
    reply.headers["Location"] = std::move(location);
    return reply;
}

// A text reply whose body is sent one byte at a time, every `every`.
Reply Reply::trickle(int status, std::string body, std::chrono::milliseconds every) {
    Reply reply = text(status, std::move(body));
    reply.kind = Kind::Trickle;
    reply.every = every;
    return reply;
}

// A copy with the delay set; the reply it is called on is left unchanged.
Reply Reply::after(std::chrono::milliseconds wait) const {
    Reply delayed = *this;
    delayed.delay = wait;
    return delayed;
}

namespace backend_errors {
// The three error body shapes; auth is also used for the 404 on an unscripted path.
nlohmann::json oauth(const std::string& code, const std::string& description) {
    return {{"error", code}, {"error_description", description}};
}
nlohmann::json auth(int status, const std::string& code, const std::string& msg) {
    return {{"code", status}, {"error_code", code}, {"msg", msg}};
}
nlohmann::json message(const std::string& code, const std::string& text) {
    return {{"code", code}, {"message", text}};
}
}  // namespace backend_errors

bool RecordedRequest::has_header(const std::string& name) const {
    return headers.count(lower(name)) > 0;
}

std::string RecordedRequest::header(const std::string& name) const {
    auto found = headers.find(lower(name));
    return found == headers.end() ? std::string() : found->second;
}

// A body that is not JSON reads as null instead of throwing.
nlohmann::json RecordedRequest::json_body() const {
    auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    return parsed.is_discarded() ? nlohmann::json(nullptr) : parsed;
}

FakeBackend::FakeBackend() : server_(std::make_unique<httplib::Server>()) {
    auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        // Recorded before any hold, so requests() also shows requests still waiting.
        RecordedRequest recorded{request.method, request.target, {}, request.body};
        // When a name repeats, the last value copied wins.
        for (const auto& [name, value] : request.headers) recorded.headers[lower(name)] = value;
        {
            std::unique_lock hold(lock_);
            requests_.push_back(recorded);
            const std::string path = path_of(request.target);
            // Requests to the held path wait until release() or destruction; other paths pass
            // straight on.
            stopping_signal_.wait(hold, [&] { return stopping_ || held_path_ != path; });
        }
        // The reply is taken after the hold, so a held request uses whatever is scripted when it
        // is released.
        Reply reply = next_reply(request.method, path_of(request.target));
        // The delay ends early if the backend is being destroyed.
        if (reply.delay.count() > 0) wait_for_stop(reply.delay);
        switch (reply.kind) {
            case Reply::Kind::NeverAnswer:
                // Waits for destruction, a day at most, then sets 503 so the handler thread can
                // return.
                wait_for_stop(std::chrono::hours(24));
                response.status = 503;
                return;
            case Reply::Kind::CloseWithoutAnswer:
                // The provider refuses on its first call, so the response ends before any byte is
                // sent.
                response.set_chunked_content_provider("application/json",
                                                      [](size_t, httplib::DataSink&) { return false; });
                return;
            case Reply::Kind::Trickle:
                response.status = reply.status;
                // First byte at once, each later one after `every`: "abc" at 100 ms sends 'a',
                // then 'b' at 100 ms, 'c' at 200 ms; destruction stops it early.
                response.set_content_provider(reply.body.size(), reply.content_type,
                                              [this, body = reply.body, every = reply.every](
                                                  size_t offset, size_t, httplib::DataSink& sink) {
                                                  if (offset > 0) {
                                                      wait_for_stop(every);
                                                      std::lock_guard stopping(lock_);
                                                      if (stopping_) return false;
                                                  }
                                                  return sink.write(body.data() + offset, 1);
                                              });
                return;
            case Reply::Kind::Answer:
                response.status = reply.status;
                for (const auto& [name, value] : reply.headers) response.set_header(name, value);
                response.set_content(reply.body, reply.content_type.c_str());
                return;
        }
    };
    // The pattern matches any path; only these five methods are routed to the handler.
    const std::string any = ".*";
    server_->Get(any, handle);
    server_->Post(any, handle);
    server_->Put(any, handle);
    server_->Patch(any, handle);
    server_->Delete(any, handle);
    // Binding comes before listening so the port is known when the constructor returns; a failed
    // bind gives a value that is not positive.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the fake backend could not bind a loopback port");
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing to a server that is not running yet, so a backend destroyed at once
    // would leave its listener waiting forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every millisecond for up to 30 seconds; on timeout the listener is stopped and joined
    // before throwing.
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            server_->stop();
            listener_.join();
            throw std::runtime_error("the fake backend did not start listening");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Stopping is set and broadcast before stop(), so waiting handlers return and stop() is not left
// waiting on them.
FakeBackend::~FakeBackend() {
    {
        std::lock_guard hold(lock_);
        stopping_ = true;
    }
    stopping_signal_.notify_all();
    server_->stop();
    if (listener_.joinable()) listener_.join();
}

std::string FakeBackend::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// Replaces the whole queue for that method and path.
void FakeBackend::script(const std::string& method, const std::string& path, std::vector<Reply> replies) {
    std::lock_guard hold(lock_);
    scripts_[{method, path}] = std::move(replies);
}

std::vector<RecordedRequest> FakeBackend::requests() const {
    std::lock_guard hold(lock_);
    return requests_;
}

// Compared by path without the query, so "/a?b=1" matches "/a".
std::vector<RecordedRequest> FakeBackend::requests_to(const std::string& path) const {
    std::vector<RecordedRequest> matching;
    for (auto& request : requests())
        if (path_of(request.target) == path) matching.push_back(request);
    return matching;
}

void FakeBackend::clear_requests() {
    std::lock_guard hold(lock_);
    requests_.clear();
}

// Only one path is held at a time; a later call replaces it.
void FakeBackend::hold(const std::string& path) {
    std::lock_guard hold(lock_);
    held_path_ = path;
}

void FakeBackend::release() {
    {
        std::lock_guard hold(lock_);
        held_path_.reset();
    }
    stopping_signal_.notify_all();
}

// No queue or an empty one gives a 404 naming the request. The last reply is never removed:
// scripting [A, B] answers A, then B for every later request.
Reply FakeBackend::next_reply(const std::string& method, const std::string& path) {
    std::lock_guard hold(lock_);
    auto found = scripts_.find({method, path});
    if (found == scripts_.end() || found->second.empty())
        return Reply::json(
            404, backend_errors::auth(404, "not_found", "No scripted answer for " + method + " " + path));
    Reply reply = found->second.front();
    if (found->second.size() > 1) found->second.erase(found->second.begin());
    return reply;
}

// Returns after at_most, or as soon as stopping_ is set.
void FakeBackend::wait_for_stop(std::chrono::milliseconds at_most) {
    std::unique_lock hold(lock_);
    stopping_signal_.wait_for(hold, at_most, [this] { return stopping_; });
}

}  // namespace tavrine::test

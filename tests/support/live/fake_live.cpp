/*
 * Plays Live's side of its socket protocol on a loopback TCP port: the constructor binds and
 * starts an acceptor thread, and each accepted connection gets its own handler thread that reads
 * one JSON request, records it and answers with the reply scripted for its "type". Scripts, the
 * record of requests and the held flag live in Shared behind one mutex, written by the test
 * through answer, hold and release and read by the handlers. The pipe wake_ is the stop signal:
 * the destructor writes one byte to it, every poll in the acceptor and the handlers also watches
 * it, so all threads stop waiting and can be joined.
 */
#include "support/live/fake_live.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/json_text.h"

namespace tavrine::test {

namespace {

// A client that sends no complete request is given up after this long.
constexpr int request_wait_ms = 5000;

// Waits for `fd` to become readable; false when `wake` fired, the wait timed out or it failed.
bool wait_readable(int fd, int wake, int timeout_ms) {
    // Watching wake beside fd lets the destructor interrupt an otherwise endless wait; the byte
    // written to wake is never read, so once it fires every later wait returns false at once.
    pollfd entries[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
        int ready = ::poll(entries, 2, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        // A readable wake wins even when fd is also ready; a hang-up or error on fd counts as
        // ready, and the read that follows then reports it.
        return ready > 0 && entries[1].revents == 0 && entries[0].revents != 0;
    }
}

// Sleeps for `delay` unless `wake` fires first; false when it fired.
bool pause(int wake, std::chrono::milliseconds delay) {
    pollfd entry{wake, POLLIN, 0};
    // poll returns 0 only on timeout, so a wake or an error ends the pause early with false.
    return ::poll(&entry, 1, static_cast<int>(delay.count())) == 0;
}

void send_all(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a peer that has hung up an error rather than a SIGPIPE; the bytes not
        // yet sent are then dropped.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

struct FakeLive::Shared {
    mutable std::mutex mutex;  // guards scripts and received
    std::map<std::string, LiveReply> scripts;
    std::vector<std::string> received;
    // Read by each handler under mutex every 250 ms while it keeps its reply back.
    bool held = false;
};

LiveReply LiveReply::whole(std::string text, Then then) {
    return LiveReply{{{std::chrono::milliseconds(0), std::move(text)}}, then};
}

LiveReply LiveReply::split(std::vector<std::string> parts, std::chrono::milliseconds gap, Then then) {
    LiveReply reply{{}, then};
    for (auto& part : parts) {
        // The first part goes out at once and each later one after gap: parts "a", "b", "c" with
        // 100 ms get delays 0, 100 and 100 ms.
        auto delay = reply.segments.empty() ? std::chrono::milliseconds(0) : gap;
        reply.segments.push_back({delay, std::move(part)});
    }
    return reply;
}

LiveReply LiveReply::silence() {
    // No segments, so the handler sends nothing and then waits for the client to hang up or the
    // fake to end.
    return LiveReply{{}, Then::StayOpen};
}

LiveReply LiveReply::close_without_answer() {
    // Also the reply every request gets when it is unparsable, has no string "type" or has no
    // script.
    return LiveReply{{}, Then::Close};
}

FakeLive::FakeLive(uint16_t port) : shared_(std::make_shared<Shared>()) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("fake Live: no pipe");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads the bound address back, so port 0 yields the port the system chose.
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is copied before the close calls can change it.
        std::string why = std::strerror(errno);
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        throw std::runtime_error("fake Live cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
    }
    port_ = ntohs(address.sin_port);
    port_setting_.set("TAVRINE_LIVE_PORT", std::to_string(port_));
    // The acceptor starts last, once every field it reads is set.
    acceptor_ = std::thread([this] { accept_loop(); });
}

FakeLive::~FakeLive() {
    char byte = 0;
    (void)!::write(wake_[1], &byte, 1);
    // The acceptor is joined first so handlers_ no longer grows while it is walked.
    acceptor_.join();
    for (auto& handler : handlers_) handler.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void FakeLive::hold() {
    std::lock_guard lock(shared_->mutex);
    shared_->held = true;
}

void FakeLive::release() {
    std::lock_guard lock(shared_->mutex);
    shared_->held = false;
}

void FakeLive::answer(const std::string& type, LiveReply reply) {
    std::lock_guard lock(shared_->mutex);
    shared_->scripts[type] = std::move(reply);
}

std::vector<std::string> FakeLive::requests() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->received;
}

void FakeLive::accept_loop() {
    // No timeout: it waits until a connection arrives or the stop signal fires.
    while (wait_readable(listener_, wake_[0], -1)) {
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // Each handler thread is kept until the destructor joins it, however soon its connection
        // closed.
        handlers_.emplace_back([this, connection] { serve(connection); });
    }
}

void FakeLive::serve(int connection) {
    // The request has no framing either: it ends where the bytes form one JSON value.
    std::string request;
    char chunk[4096];
    // Reading stops once the bytes parse as one JSON value, when the client closes or fails, after
    // five seconds without new bytes, or on the stop signal; a request sent in two chunks is read
    // twice before it parses.
    while (!parse_json_text(request) && wait_readable(connection, wake_[0], request_wait_ms)) {
        ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        request.append(chunk, static_cast<size_t>(n));
    }

    LiveReply reply = LiveReply::close_without_answer();
    {
        std::lock_guard lock(shared_->mutex);
        // The raw text is recorded even when it is partial, empty or not JSON.
        shared_->received.push_back(request);
        auto parsed = parse_json_text(request);
        if (parsed && parsed->is_object() && parsed->contains("type") && (*parsed)["type"].is_string()) {
            auto script = shared_->scripts.find((*parsed)["type"].get<std::string>());
            // The reply is copied under the lock, so answer may replace the script while this
            // handler sends.
            if (script != shared_->scripts.end()) reply = script->second;
        }
    }

    bool woken = false;
    const auto still_held = [this] {
        std::lock_guard lock(shared_->mutex);
        return shared_->held;
    };
    // The flag is checked after the request has arrived, so hold also catches requests already in
    // flight; while held a space goes out every 250 ms, whitespace that JSON allows before a
    // value, so the connection never goes silent for long.
    while (still_held()) {
        if (!pause(wake_[0], std::chrono::milliseconds(250))) {
            woken = true;
            break;
        }
        send_all(connection, " ");
    }
    for (const auto& segment : reply.segments) {
        if (woken) break;
        // Zero-delay segments skip the pause and go out together.
        if (segment.delay.count() > 0 && !pause(wake_[0], segment.delay)) {
            woken = true;
            break;
        }
        send_all(connection, segment.bytes);
    }
    // A Close reply, or any handler woken by the stop signal, closes right after its segments.
    if (reply.then == LiveReply::Then::StayOpen && !woken) {
        // Open until the client hangs up or the fake ends.
        while (wait_readable(connection, wake_[0], -1) && ::recv(connection, chunk, sizeof chunk, 0) > 0) {
        }
    }
    ::close(connection);
}

live::LiveRequestOptions FakeLive::options() const {
    // Only the port is set, to the one actually bound; the other fields keep their defaults.
    live::LiveRequestOptions options;
    options.port = port_;
    return options;
}

}  // namespace tavrine::test

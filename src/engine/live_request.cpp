// The transport to Live's Remote Script: one request per fresh TCP connection.
//
// Plain POSIX sockets with poll: every wait is bounded by both its own time-out and the
// exchange's deadline, which a socket receive time-out alone could not express.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "engine/live_answer_reader.h"
#include "engine/live_link.h"

namespace tavrine {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Bounds a single recv only; the whole answer is limited by options.max_answer_bytes through the
// reader.
constexpr size_t receive_chunk_bytes = 4096;

// Owns one non-blocking, close-on-exec IPv4 stream descriptor and closes it once on destruction;
// copying is deleted so no second close can happen. Because it is non-blocking, connect and send
// need the poll waits below.
class Socket {
public:
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Waits until the socket is ready for `events` or `until` passes; false on time-out or failure.
bool wait_ready(const Socket& socket, short events, Clock::time_point until) {
    for (;;) {
        // Rounding up keeps 0.4 ms left as a 1 ms wait instead of 0, which would make poll return
        // at once and spin; once the time is past, the wait fails.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{socket.fd(), events, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        // revents is not checked: an error or hang-up also counts as ready, and the following
        // send, recv or getsockopt reports it. A poll time-out (0) loops back and fails on the
        // next check.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool connect_to_live(const Socket& socket, Clock::time_point until) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(live_port);
    if (::inet_pton(AF_INET, live_host, &address.sin_addr) != 1) return false;
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    // A non-blocking connect normally reports EINPROGRESS; completion is learned from writability
    // and then SO_ERROR.
    if (errno != EINPROGRESS && errno != EINTR) return false;
    if (!wait_ready(socket, POLLOUT, until)) return false;
    int failure = 0;
    socklen_t size = sizeof failure;
    // Writability also comes with a refused connection, so SO_ERROR decides the outcome.
    return ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0;
}

bool send_all(const Socket& socket, const std::string& bytes, Clock::time_point until) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
        // the process.
        ssize_t n = ::send(socket.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<size_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_ready(socket, POLLOUT, until)) return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

std::optional<json> receive_answer(const Socket& socket, const LiveRequestOptions& options,
                                   Clock::time_point deadline) {
    live::LiveAnswerReader reader(options.max_answer_bytes);
    char chunk[receive_chunk_bytes];
    for (;;) {
        // Each wait is the read time-out counted from now, but never past the exchange deadline.
        // With a 2 s read time-out and 1 s to the deadline, it waits 1 s. A peer that trickles
        // bytes therefore lasts only until the deadline.
        if (!wait_ready(socket, POLLIN, std::min(Clock::now() + options.read_timeout, deadline)))
            return std::nullopt;
        ssize_t n = ::recv(socket.fd(), chunk, sizeof chunk, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return std::nullopt;
        }
        // The peer closed: the buffer is parsed as it stands, which is how a bare number
        // completes.
        if (n == 0) return reader.finish();
        switch (reader.feed(std::string_view(chunk, static_cast<size_t>(n)))) {
            case live::LiveAnswerReader::Progress::Complete:
                // The answer is returned without waiting for the peer to close; the Socket
                // destructor closes the connection.
                return reader.answer();
            case live::LiveAnswerReader::Progress::NeedMore:
                break;
            case live::LiveAnswerReader::Progress::Hopeless:
            case live::LiveAnswerReader::Progress::TooLarge:
                return std::nullopt;
        }
    }
}

}  // namespace

std::optional<json> live_request(std::string_view type, json params, const LiveRequestOptions& options) {
    const auto started = Clock::now();
    // Connect, send and receive all share this one deadline, counted from before the socket
    // exists.
    const auto deadline = started + options.exchange_deadline;

    Socket socket;
    if (!socket.valid()) return std::nullopt;
    // Connecting is bounded by whichever comes first, the connect time-out or the deadline.
    if (!connect_to_live(socket, std::min(started + options.connect_timeout, deadline))) return std::nullopt;

    json request = {{"params", std::move(params)}, {"type", std::string(type)}};
    // Compact text without ASCII escaping; invalid UTF-8 in a string is replaced with U+FFFD
    // instead of throwing.
    const std::string bytes = request.dump(-1, ' ', false, json::error_handler_t::replace);
    if (!send_all(socket, bytes, deadline)) return std::nullopt;
    return receive_answer(socket, options, deadline);
}

}  // namespace tavrine

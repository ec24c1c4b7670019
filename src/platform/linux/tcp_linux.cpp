// Non-blocking sockets with poll: every wait is bounded by the caller's deadline.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/tcp.h"

namespace tavrine::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until the socket is ready for `events` or `deadline` passes.
Status wait_ready(int fd, short events, Deadline deadline) {
    for (;;) {
        // Rounding up keeps a remainder of 0.4 ms from turning into a zero-millisecond poll that
        // returns at once and spins; only a deadline already reached gives 0 or less.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return error(os_error_text(ETIMEDOUT));
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        // A return of 0 is a timeout, and the next turn then finds no time left; EINTR also loops,
        // with the remaining time recomputed.
        if (ready > 0) return {};
        if (ready < 0 && errno != EINTR) return error(last_os_error_text());
    }
}

}  // namespace

// The socket is non-blocking from creation, so connect returns at once and every wait goes through
// the deadline.
Result<TcpConnection> TcpConnection::connect(const std::string& ipv4_address, std::uint16_t port,
                                             Deadline deadline) {
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return error(last_os_error_text());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // inet_pton returns 1 only for an IPv4 address written in dotted form; anything else, a host
    // name included, is refused as EINVAL.
    if (::inet_pton(AF_INET, ipv4_address.c_str(), &address.sin_addr) != 1)
        return error(os_error_text(EINVAL));
    // A connection can complete at once, in which case no wait is needed.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return TcpConnection(std::move(socket));
    // EINPROGRESS, or EINTR where the attempt carries on by itself, means the outcome comes later:
    // the socket turns writable once the connection succeeds or fails.
    if (errno != EINPROGRESS && errno != EINTR) return error(last_os_error_text());
    TRY(wait_ready(socket.get(), POLLOUT, deadline));
    int failure = 0;
    socklen_t size = sizeof failure;
    // Writability alone does not tell success; SO_ERROR holds the connection's outcome, 0 when it
    // succeeded.
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &failure, &size) != 0)
        return error(last_os_error_text());
    if (failure != 0) return error(os_error_text(failure));
    return TcpConnection(std::move(socket));
}

Status TcpConnection::send_all(std::string_view bytes, Deadline deadline) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a peer that has closed show up as an EPIPE error here instead of a
        // SIGPIPE signal.
        ssize_t sent = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0) {
            // A partial send drops only the part that went: of 10 bytes with 4 sent, the other 6
            // go on the next turn.
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            TRY(wait_ready(socket_.get(), POLLOUT, deadline));
        } else if (errno != EINTR) {
            return error(last_os_error_text());
        }
    }
    return {};
}

Result<std::size_t> TcpConnection::receive(char* buffer, std::size_t capacity, Deadline deadline) {
    for (;;) {
        // Waiting before recv makes a receive with no data end at the deadline instead of
        // returning EAGAIN.
        TRY(wait_ready(socket_.get(), POLLIN, deadline));
        ssize_t got = ::recv(socket_.get(), buffer, capacity, 0);
        // A count of 0 is the peer's orderly close and is handed to the caller as it is.
        if (got >= 0) return static_cast<std::size_t>(got);
        // EAGAIN after a readiness report loops back to wait again.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return error(last_os_error_text());
    }
}

}  // namespace tavrine::platform

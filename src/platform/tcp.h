#pragma once
// A TCP connection whose every wait ends by a deadline: for peers on this machine that may stall
// (Live's Remote Script), where a socket time-out per call could not bound a whole exchange.
//
// Errors are values: the system's text, or "Connection timed out (os error 110)" when a deadline
// passed. Thread-safety: one connection belongs to one thread at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/descriptor.h"

namespace tavrine::platform {

using Deadline = std::chrono::steady_clock::time_point;

class TcpConnection {
public:
    // Connects to an IPv4 address in dotted form ("127.0.0.1") before `deadline`.
    static Result<TcpConnection> connect(const std::string& ipv4_address, std::uint16_t port,
                                         Deadline deadline);

    // Sends every byte before `deadline`. A peer that is gone is an error, never a signal.
    Status send_all(std::string_view bytes, Deadline deadline);

    // Waits until bytes arrive or `deadline` passes, then reads at most `capacity` bytes into
    // `buffer`. Answers how many; 0 means the peer closed its end.
    Result<std::size_t> receive(char* buffer, std::size_t capacity, Deadline deadline);

private:
    explicit TcpConnection(UniqueFd socket) : socket_(std::move(socket)) {}
    UniqueFd socket_;
};

}  // namespace tavrine::platform

#pragma once
// Drives tavrine-dispatch from a test: starts it with an environment, sends requests, and reads
// its answers and events. Suites that use it must depend on the tavrine-dispatch target.

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json_text.h"

namespace tavrine::test {

class DispatchClient {
public:
    // Starts the host with the current environment plus `extra_env` ("NAME=value" entries);
    // `program` is the built host unless a test runs a copy of it elsewhere.
    explicit DispatchClient(std::vector<std::string> extra_args = {}, std::vector<std::string> extra_env = {},
                            std::string program = TAVRINE_DISPATCH_PATH);
    ~DispatchClient();  // closes its input and waits for it (killing it if it does not end)
    DispatchClient(const DispatchClient&) = delete;
    DispatchClient& operator=(const DispatchClient&) = delete;

    // Sends {"id", "cmd", "args"}; answers the id used.
    int send(const std::string& command, const json& args = json::object());
    // Sends several requests in one write, so that every one reaches the host even when the first
    // ends it; answers their ids in order.
    std::vector<int> send_together(const std::vector<std::pair<std::string, json>>& requests);
    // Sends one line as it is (a line feed is added).
    void send_line(const std::string& line);
    // Waits for the answer line of one request ({"id", "ok"} or {"id", "error"}).
    json answer(int id, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends and waits.
    json call(const std::string& command, const json& args = json::object(),
              std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for the next event of that name (events of other names are kept for later).
    std::optional<json> next_event(const std::string& name,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The host's process id, for tests that kill it.
    pid_t pid() const { return pid_; }

    // Every line read so far, answers and events, in the order the host wrote them.
    const std::vector<json>& lines() const { return lines_; }

    // Closes the host's input and answers its exit status.
    int finish(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    bool read_line(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int to_host_ = -1;
    int from_host_ = -1;
    int next_id_ = 1;
    std::string buffer_;
    std::vector<json> lines_;
    std::map<int, json> answers_;
    std::deque<json> events_;
    std::optional<int> exit_status_;
};

}  // namespace tavrine::test

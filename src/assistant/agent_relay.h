#pragma once
// The two reader threads of one agent start. The output reader relays every JSON line the agent
// prints to the page as one "assistant" event, in order, clears `busy` on a "done" line and, when
// its run is still the current one, reports the end of the run ("exit", after an "error" when the
// agent printed nothing and the program did not end it). The error reader copies the agent's
// error output to the log and keeps its last line for that error.
//
// Thread-safety: the readers take no lock of the Assistant. They use the shared atomics `busy`,
// `generation` and their start's `ended_by_program`, and the lock of their own LastStderr (never
// held while logging).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "core/thread_safety.h"
#include "platform/process.h"
#include "storage/app_log.h"

namespace tavrine::assistant {

// The last line one start's agent wrote to its error output; written by that start's error
// reader, read once by its output reader at the end of the run.
struct LastStderr {
    Mutex lock;
    ConditionVariable ended_signal;
    std::optional<std::string> line GUARDED_BY(lock);
    bool ended GUARDED_BY(lock) = false;  // the error output has been read to its end
};

// How long the output reader waits for the error reader before it reports a start that printed
// nothing: the reason is the error output's last line, which may still be on its way.
inline constexpr std::chrono::milliseconds stderr_settle_time{1000};

// What the output reader of one start holds until its stream ends.
struct OutputRelay {
    EventEmitter& events;  // outlives the reader: the program's emitter lives until _exit
    std::shared_ptr<std::atomic<bool>> busy;
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::shared_ptr<LastStderr> last_stderr;
    std::uint64_t run_id = 0;
    // Set when the program itself ended this agent: its end says nothing of a failed start.
    std::shared_ptr<std::atomic<bool>> ended_by_program = std::make_shared<std::atomic<bool>>(false);
};

// A line longer than this is dropped whole: no value the page needs is that large.
inline constexpr std::size_t agent_max_line_bytes = 16 * 1024 * 1024;

// Calls on_line for each line of the stream: a line ends at a line feed, removed together with
// one carriage return before it; the last line may end at the end of the stream, and then keeps
// a carriage return at its end. A line that is not UTF-8 is delivered with every ill-formed
// sequence replaced by U+FFFD, and reading goes on. Stops at the end of the stream or at a read
// error.
void read_agent_lines(const platform::UniqueFd& fd,
                      const std::function<void(std::string_view line)>& on_line);

// Thread bodies; each ends when its pipe ends, and closes it. The error reader redacts
// `secrets` (the tokens the agent was given) from every line before it goes anywhere, and logs
// it to the run's log `log` (storage/app_log.h; nothing is logged without a log file).
void read_agent_stdout(OutputRelay relay, platform::UniqueFd out);
void read_agent_stderr(platform::UniqueFd err, std::shared_ptr<LastStderr> last_stderr,
                       std::vector<std::string> secrets, storage::AppLog log);

// The error of a run that ended without printing one JSON line.
std::string could_not_start_text(const std::optional<std::string>& last_stderr_line);

}  // namespace tavrine::assistant

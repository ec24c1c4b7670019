#pragma once
// Dispatch of the page's calls: finds the command, reads its arguments, runs its body where its
// mode says (command_table.h), and answers exactly once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/blocking_pool.h"
#include "core/serial_lane.h"
#include "shell/command_table.h"

namespace tavrine::shell {

// Answers one call: a JSON value, or the error sentence. Callable once, from any thread; the
// caller's implementation carries the answer back to the page.
using Reply = std::function<void(Result<json>)>;

class Dispatcher {
public:
    Dispatcher(CommandContext context, BlockingPool& pool);

    // True when the name is a command: the call has been answered (synchronous) or will be
    // answered exactly once (ordered, network, asynchronous). False: nothing was answered.
    bool dispatch_command(const std::string& name, const json& arguments, Reply reply);

    // What the bridge does with every call: dispatch it, or refuse "Command {name} not found".
    void handle_call(const std::string& name, const json& arguments, Reply reply);

#ifdef TAVRINE_TEST_SEAMS
    // Test seam, built only with TAVRINE_TEST_SEAMS: runs after an asynchronous command's
    // arguments were read, before its work, and may throw, standing in for work that fails
    // without an answer.
    using TestFaultHook = std::function<void(const std::string& command)>;
    void set_test_fault_hook(TestFaultHook hook);
#endif

private:
    void run_ordered(const Command& command, json arguments, Reply reply);
    void run_network(const Command& command, json arguments, Reply reply);
    void run_async(const Command& command, json arguments, Reply reply);

    const CommandContext context_;
    BlockingPool& pool_;
    SerialLane ordered_;
    // The Network commands' own order; fed only from the ordered lane's turn (after_earlier).
    SerialLane network_;
#ifdef TAVRINE_TEST_SEAMS
    TestFaultHook test_fault_hook_;
#endif
    std::atomic<std::uint64_t> next_task_id_{1};
};

}  // namespace tavrine::shell

#pragma once
// Dispatch of the page's calls: finds the command, reads its arguments, runs its body where its
// mode says, after the earlier calls of its families (command_table.h), and answers exactly once.
//
// Each family has a lane (core/serial_lane.h), and the Network commands one more. An ordered call
// holds the lane of each of its families from its turn until it has answered; a Network call holds
// the Network lane so, and waits on its families' lanes for the ordered calls before it; an
// asynchronous call only waits on its families' lanes. Each body runs on the pool once all of its
// lanes gave it its turn, and no worker waits for a turn.
//
// Thread-safety: dispatch_command and handle_call may be called from any thread. A call takes its
// places on all of its lanes at once (under registering_), so two calls meet every lane they share
// in the same order, and no two calls wait for each other. Lock order: registering_, then a lane's
// lock, then the pool's.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

    // Runs `work` on the pool once each lane of `waits` has ended every job before it and each
    // lane of `holds` has given it its turn; those lanes stay held until `work` has ended.
    void in_turn(const std::vector<std::size_t>& waits, const std::vector<std::size_t>& holds,
                 std::function<void()> work) EXCLUDES(registering_);
    // The lanes of the families of `touches`.
    static std::vector<std::size_t> family_lanes(Touches touches);

    const CommandContext context_;
    BlockingPool& pool_;
    Mutex registering_;
    // One lane per family (Touches::Family's value), then the Network commands' own order.
    std::vector<SerialLane> lanes_ GUARDED_BY(registering_);
#ifdef TAVRINE_TEST_SEAMS
    TestFaultHook test_fault_hook_;
#endif
    std::atomic<std::uint64_t> next_task_id_{1};
};

}  // namespace tavrine::shell

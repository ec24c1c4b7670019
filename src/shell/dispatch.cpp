#include "shell/dispatch.h"

#include <fmt/format.h>

#include <exception>
#include <memory>

#include "core/json_text.h"

namespace tavrine::shell {

namespace {

// Reads the arguments, then runs `before_work` (given by builds with test seams) and the body.
Result<json> run_body(const Command& command, const json& arguments, CommandContext& context,
                      const std::function<void(const std::string& command)>& before_work = {}) {
    Args args = TRY(read_args(command.name, command.args, arguments));
    if (before_work) before_work(command.name);
    return command.body(args, context);
}

// A synchronous or ordered body's answer.
Result<json> run_sync_body(const Command& command, const json& arguments, CommandContext context) {
    try {
        return run_body(command, arguments, context);
    } catch (const std::exception& e) {
        // A body that throws has a programming fault; the page still gets its one answer.
        return error(fmt::format("Tavrine Studio could not finish {}: {}", command.name, e.what()));
    } catch (...) {
        return error(fmt::format("Tavrine Studio could not finish {}: an unknown fault", command.name));
    }
}

// The Network commands' lane, after the families' lanes.
constexpr std::size_t network_lane = Touches::family_count;

std::vector<SerialLane> make_lanes(BlockingPool& pool) {
    std::vector<SerialLane> lanes;
    for (std::size_t lane = 0; lane <= network_lane; ++lane) lanes.emplace_back(pool);
    return lanes;
}

// A call waiting for its turn on its lanes; the last lane to give it hands its work to the pool.
struct PendingCall {
    PendingCall(std::size_t lanes, std::size_t held, std::function<void()> run)
        : remaining(lanes), releases(held), work(std::move(run)) {}
    std::atomic<std::size_t> remaining;
    // One slot per held lane, filled in that lane's turn before it counts down, so the last
    // count sees them all.
    std::vector<SerialLane::Release> releases;
    std::function<void()> work;
};

}  // namespace

Dispatcher::Dispatcher(CommandContext context, BlockingPool& pool)
    : context_(context), pool_(pool), lanes_(make_lanes(pool)) {}

void Dispatcher::handle_call(const std::string& name, const json& arguments, Reply reply) {
    if (!dispatch_command(name, arguments, reply)) reply(error(fmt::format("Command {} not found", name)));
}

#ifdef TAVRINE_TEST_SEAMS
void Dispatcher::set_test_fault_hook(TestFaultHook hook) {
    test_fault_hook_ = std::move(hook);
}
#endif

bool Dispatcher::dispatch_command(const std::string& name, const json& arguments, Reply reply) {
    const Command* command = find_command(name);
    if (command == nullptr) return false;
    switch (command->mode) {
        case Mode::Sync: reply(run_sync_body(*command, arguments, context_)); break;
        case Mode::Ordered: run_ordered(*command, arguments, std::move(reply)); break;
        case Mode::Network: run_network(*command, arguments, std::move(reply)); break;
        case Mode::Async: run_async(*command, arguments, std::move(reply)); break;
    }
    return true;
}

std::vector<std::size_t> Dispatcher::family_lanes(Touches touches) {
    std::vector<std::size_t> lanes;
    for (unsigned family = 0; family < Touches::family_count; ++family)
        if (touches.contains(static_cast<Touches::Family>(family))) lanes.push_back(family);
    return lanes;
}

void Dispatcher::in_turn(const std::vector<std::size_t>& waits, const std::vector<std::size_t>& holds,
                         std::function<void()> work) {
    if (waits.empty() && holds.empty()) {
        pool_.submit(std::move(work));
        return;
    }
    auto call = std::make_shared<PendingCall>(waits.size() + holds.size(), holds.size(), std::move(work));
    auto arrive = [&pool = pool_](const std::shared_ptr<PendingCall>& pending) {
        if (pending->remaining.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        pool.submit([pending] {
            pending->work();
            for (const auto& release : pending->releases) release();
        });
    };
    MutexLock hold(registering_);
    for (std::size_t lane : waits) lanes_[lane].after_earlier([call, arrive] { arrive(call); });
    for (std::size_t slot = 0; slot < holds.size(); ++slot)
        lanes_[holds[slot]].hold([call, arrive, slot](SerialLane::Release release) {
            call->releases[slot] = std::move(release);
            arrive(call);
        });
}

void Dispatcher::run_ordered(const Command& command, json arguments, Reply reply) {
    // Answered before its lanes go on: the calls of one family answer in their order.
    in_turn({}, family_lanes(command.touches),
            [this, &command, arguments = std::move(arguments), reply = std::move(reply)] {
                reply(run_sync_body(command, arguments, context_));
            });
}

void Dispatcher::run_network(const Command& command, json arguments, Reply reply) {
    // Its place among the network calls is taken now, so a later one never goes first; it sees
    // every earlier ordered call of its families' work, and those lanes move on at once.
    in_turn(family_lanes(command.touches), {network_lane},
            [this, &command, arguments = std::move(arguments), reply = std::move(reply)] {
                reply(run_sync_body(command, arguments, context_));
            });
}

void Dispatcher::run_async(const Command& command, json arguments, Reply reply) {
    const std::uint64_t task_id = next_task_id_++;
    auto work = [this, &command, task_id, arguments = std::move(arguments), reply = std::move(reply)] {
        std::string failure;
        try {
            CommandContext context = context_;
#ifdef TAVRINE_TEST_SEAMS
            reply(run_body(command, arguments, context, test_fault_hook_));
#else
            reply(run_body(command, arguments, context));
#endif
            return;
        } catch (const std::exception& e) {
            failure = fmt::format("task {} panicked with message {}", task_id,
                                  wire_json(json(std::string(e.what()))));
        } catch (...) {
            failure = fmt::format("task {} panicked", task_id);
        }
        if (command.fallback)
            reply(*command.fallback);
        else
            reply(error(failure));
    };
    in_turn(family_lanes(command.touches), {}, std::move(work));
}

}  // namespace tavrine::shell

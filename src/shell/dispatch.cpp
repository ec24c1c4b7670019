#include "shell/dispatch.h"

#include <fmt/format.h>

#include <exception>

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

}  // namespace

Dispatcher::Dispatcher(CommandContext context, BlockingPool& pool)
    : context_(context), pool_(pool), ordered_(pool), network_(pool) {}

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

void Dispatcher::run_ordered(const Command& command, json arguments, Reply reply) {
    ordered_.submit([this, &command, arguments = std::move(arguments), reply = std::move(reply)] {
        reply(run_sync_body(command, arguments, context_));
    });
}

void Dispatcher::run_network(const Command& command, json arguments, Reply reply) {
    auto job = [this, &command, arguments = std::move(arguments), reply = std::move(reply)] {
        reply(run_sync_body(command, arguments, context_));
    };
    // Handed to its own lane in the ordered lane's turn: the network calls keep their call order
    // and see every earlier ordered call's work, and the ordered lane moves on at once.
    ordered_.after_earlier([this, job = std::move(job)]() mutable { network_.submit(std::move(job)); });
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
    ordered_.after_earlier([this, work = std::move(work)]() mutable { pool_.submit(std::move(work)); });
}

}  // namespace tavrine::shell

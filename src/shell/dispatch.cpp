#include "shell/dispatch.h"

#include <fmt/format.h>

#include <exception>

#include "core/json_text.h"

namespace tavrine::shell {

namespace {

Result<json> run_body(const Command& command, const json& arguments, CommandContext& context,
                      const Dispatcher::FaultHook& fault_hook = {}) {
    Args args = TRY(read_args(command.name, command.args, arguments));
    if (fault_hook) fault_hook(command.name);
    return command.body(args, context);
}

}  // namespace

Dispatcher::Dispatcher(CommandContext context, BlockingPool& pool) : context_(context), pool_(pool) {}

void Dispatcher::handle_call(const std::string& name, const json& arguments, Reply reply) {
    if (!dispatch_command(name, arguments, reply)) reply(error(fmt::format("Command {} not found", name)));
}

bool Dispatcher::dispatch_command(const std::string& name, const json& arguments, Reply reply) {
    const Command* command = find_command(name);
    if (command == nullptr) return false;
    if (command->mode == Mode::Async) {
        run_async(*command, arguments, std::move(reply));
        return true;
    }
    CommandContext context = context_;
    Result<json> answer = error("");
    try {
        answer = run_body(*command, arguments, context);
    } catch (const std::exception& e) {
        // A body that throws has a programming fault; the page still gets its one answer.
        answer = error(fmt::format("Tavrine Studio could not finish {}: {}", name, e.what()));
    }
    reply(std::move(answer));
    return true;
}

void Dispatcher::run_async(const Command& command, json arguments, Reply reply) {
    const std::uint64_t task_id = next_task_id_++;
    pool_.submit([this, &command, task_id, arguments = std::move(arguments), reply = std::move(reply)] {
        std::string failure;
        try {
            CommandContext context = context_;
            reply(run_body(command, arguments, context, fault_hook_));
            return;
        } catch (const std::exception& e) {
            failure = fmt::format("task {} panicked with message {}", task_id,
                                  json(std::string(e.what())).dump(-1, ' ', false, json::error_handler_t::replace));
        } catch (...) {
            failure = fmt::format("task {} panicked", task_id);
        }
        if (command.fallback) reply(*command.fallback);
        else reply(error(failure));
    });
}

}  // namespace tavrine::shell

#pragma once
// The command table: the one place where a page command meets its body. Reading commands.cpp
// tells a newcomer every door into the program.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "account/account.h"
#include "assistant/assistant_state.h"
#include "shell/app_handle.h"
#include "shell/command_args.h"

namespace tavrine::shell {

// What a body receives besides its page arguments; never taken from the arguments object.
// Made once at start-up; the objects it names outlive every command.
struct CommandContext {
    AppHandle& app;
    account::Account& account;
    assistant::Assistant& assistant;
};

// Synchronous commands run on the main thread inside the dispatch; asynchronous ones on the
// blocking pool, answering when their work ends.
enum class Mode { Sync, Async };

using Body = std::function<Result<json>(const Args&, CommandContext&)>;

struct Command {
    std::string name;
    std::vector<ArgSpec> args;  // in reading order
    Mode mode;
    Body body;
    // Answered as a success when the asynchronous work fails without an answer.
    std::optional<json> fallback;
};

const std::vector<Command>& command_table();
// Exact, case-sensitive lookup; nullptr when the name is not in the table.
const Command* find_command(const std::string& name);

}  // namespace tavrine::shell

#pragma once
// The command table: the one place where a page command meets its body. Reading commands.cpp
// tells a newcomer every door into the program.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "account/account.h"
#include "assistant/assistant.h"
#include "shell/app_handle.h"
#include "shell/command_args.h"
#include "shell/services.h"

namespace tavrine::shell {

// What a body receives besides its page arguments; never taken from the arguments object.
// Made once at start-up; the objects it names outlive every command.
struct CommandContext {
    AppHandle& app;
    account::Account& account;
    assistant::Assistant& assistant;
    const Services& services;
};

// Where a command's body runs.
enum class Mode {
    // On the main thread inside the dispatch: only what must touch the window.
    Sync,
    // Off the main thread, one at a time in the order the calls came, each after every earlier
    // ordered call has ended: the order the main thread would give them, without holding the
    // window while files, the keyring or the agent's pipe are waited for. Answered as a
    // synchronous command is. Nothing here waits on the network or on Live (a stop of the agent
    // does not wait for a start under way: that start fetches its token before it takes the
    // agent).
    Ordered,
    // Off the main thread, one at a time in call order among themselves, outside the ordered
    // calls' order: work that waits on the network or on Live (the agent's messages, whose start
    // and token hand-over refresh the session; the undo in Live; the account's own requests). One
    // starts only once every ordered call before it has ended, so it sees what they wrote; later
    // ordered calls do not wait for it. Answered as a synchronous command is.
    Network,
    // On the blocking pool, any number at once, answering when their work ends. One starts only
    // once every ordered call before it has ended, so it sees what they wrote.
    Async,
};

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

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

// What a command's body reads or writes that another command's body may too: a set of families.
// Within a family the ordered calls keep their order, and a call that reads a family starts only
// once every ordered call of it before it has ended (Mode). A call waits only for earlier calls
// that share a family with it (and so for what those wait for), so a file held by another copy of
// the program (storage/file_lock.h) holds only the calls of its family.
class Touches {
public:
    enum class Family : unsigned {
        ChatFiles,    // the saved chats: chats/ in the data folder
        StudioFiles,  // profile.json, devices.json, enhance_state.json, plugins.json, sample_index.json
        Session,      // the session: the keyring's refresh token, the account's access token
        Agent,        // the agent process: its start, its messages, its stop
        Opener,       // the desktop's opener, which shows addresses in the browser
    };
    static constexpr unsigned family_count = 5;
    static_assert(static_cast<unsigned>(Family::Opener) + 1 == family_count);

    constexpr Touches() = default;
    constexpr Touches(Family family) : bits_(bit(family)) {}  // a family alone is a set
    static constexpr Touches every_family() { return Touches((1u << family_count) - 1); }

    constexpr Touches operator|(Touches other) const { return Touches(bits_ | other.bits_); }
    constexpr bool contains(Family family) const { return (bits_ & bit(family)) != 0; }
    constexpr bool operator==(const Touches&) const = default;

private:
    constexpr explicit Touches(unsigned bits) : bits_(bits) {}
    static constexpr unsigned bit(Family family) { return 1u << static_cast<unsigned>(family); }
    unsigned bits_ = 0;
};

// Where a command's body runs, and what it waits for.
enum class Mode {
    // On the main thread inside the dispatch: only what must touch the window. Its families are
    // none.
    Sync,
    // Off the main thread, one at a time within each of its families in the order the calls came:
    // each starts once every earlier ordered call of its families has ended, and later ordered
    // calls of those families wait for it. The order the main thread would give them, without
    // holding the window while files, the keyring or the agent's pipe are waited for, and without
    // one family's wait holding another's calls. Answered as a synchronous command is. Nothing
    // here waits on the network or on Live (a stop of the agent does not wait for a start under
    // way: that start fetches its token before it takes the agent).
    Ordered,
    // Off the main thread, one at a time in call order among themselves, outside the ordered
    // calls' order: work that waits on the network or on Live (the agent's messages, whose start
    // and token hand-over refresh the session; the undo in Live; the account's own requests). One
    // starts only once the Network call before it has ended and every ordered call of its
    // families before it has ended, so it sees what they wrote; later ordered calls do not wait
    // for it. No worker waits meanwhile. Answered as a synchronous command is.
    Network,
    // On the blocking pool, any number at once, answering when their work ends. One starts only
    // once every ordered call of its families before it has ended, so it sees what they wrote;
    // one of no family starts at once.
    Async,
};

using Body = std::function<Result<json>(const Args&, CommandContext&)>;

struct Command {
    std::string name;
    std::vector<ArgSpec> args;  // in reading order
    Mode mode;
    // What its body reads or writes of what others' bodies do (a Network or Async command: what it
    // reads); the dispatch orders the call by it.
    Touches touches;
    Body body;
    // Answered as a success when the asynchronous work fails without an answer.
    std::optional<json> fallback;
};

const std::vector<Command>& command_table();
// Exact, case-sensitive lookup; nullptr when the name is not in the table.
const Command* find_command(const std::string& name);

}  // namespace tavrine::shell
